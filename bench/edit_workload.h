// The editing workload of the benchmark: on one profile, set 10,000
// existing keys to new values of the same length, add 1,000 new keys to
// existing sections and 100 new sections, Save and Reload; and the same
// edits through SimpleIni (SetValue, SaveFile), timed in the same run.
#ifndef PROFILE_HANDLER_BENCH_EDIT_WORKLOAD_H_
#define PROFILE_HANDLER_BENCH_EDIT_WORKLOAD_H_

#include <string>

namespace bench {

struct EditTimings {
  double setMs = 0;     // existing keys, same-length values
  double addMs = 0;     // new keys in existing sections, then new sections
  double saveMs = 0;
  double reloadMs = 0;  // the handler only; SimpleIni has nothing to rebuild
  double TotalMs() const { return setMs + addMs + saveMs + reloadMs; }
};

struct EditWorkloadResult {
  EditTimings handler;
  EditTimings simpleIni;
  bool verified = false;  // the handler's text and index hold every edit afterwards
};

// Runs the workload on `profile` (the bytes of a plain profile file),
// writing its files into `folder`. The key choice is seeded, so repeated
// runs edit the same keys.
EditWorkloadResult RunEditWorkload(const std::string& profile, const std::string& folder);

}  // namespace bench

#endif  // PROFILE_HANDLER_BENCH_EDIT_WORKLOAD_H_
