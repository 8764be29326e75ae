// The editing workload: on one profile, set up to 10,000 existing keys to
// new values, a third each of the same length, shorter and longer; add
// 1,000 new keys to existing sections and 100 new sections; save, flushed
// to disk; and bring lookups up to the edits where the engine needs that
// step. Every engine that can write a file gets the same calls, and each
// is checked afterwards for every edit, in memory and in the file saved.
#ifndef PROFILE_HANDLER_BENCH_EDIT_WORKLOAD_H_
#define PROFILE_HANDLER_BENCH_EDIT_WORKLOAD_H_

#include <cstddef>
#include <string>

#include "bench/profile_shapes.h"
#include "bench/work_list.h"

namespace bench {

// (section, raw key, new value) for each set, then (section, key, value)
// for each addition; keys are named by each engine's own rule.
struct EditPlan {
  WorkList sets;
  WorkList additions;
};

// The edits for `profile`, chosen with a fixed seed.
EditPlan ChooseEdits(const GeneratedProfile& profile);

struct EditTimings {
  double setMs = 0;
  double addMs = 0;
  double saveMs = 0;
  double refreshMs = 0;
  double TotalMs() const { return setMs + addMs + saveMs + refreshMs; }
};

struct EditOutcome {
  bool ran = false;          // the engine loaded the file and its calls succeeded
  EditTimings timings;
  std::size_t wrong = 0;     // edits missing or wrong, in memory or in the saved file
};

// Runs the plan with a fresh engine on a copy of the file at `path`.
EditOutcome RunEdits(const std::string& engineName, const std::string& path, const EditPlan& plan);

}  // namespace bench

#endif  // PROFILE_HANDLER_BENCH_EDIT_WORKLOAD_H_
