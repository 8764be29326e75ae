// Typed values: integers, lists, rectangles, points and colours read from
// and written as value text, through the handler's GetString and SetString.
//
// Getters see the index as of the last load, save or reload. Numbers are
// read as atoi reads them, saturated to the signed 32-bit range; comma lists
// are split as strtok splits them with the delimiter ",". GetIntList counts
// one field per comma plus one and stores 0 for fields without a number;
// GetStringList delivers items of any length whole. Setters write their
// whole text, any list length included, and report what SetString reports.
#ifndef PROFILE_HANDLER_VALUES_TYPED_VALUES_H_
#define PROFILE_HANDLER_VALUES_TYPED_VALUES_H_

#include <cstdint>

#include "profile/profile_handler.h"

namespace values {

using profile::Handler;

bool GetRect(const Handler& handler, const char* section, const char* key, std::int32_t* outRect);
bool GetPoint(const Handler& handler, const char* section, const char* key, std::int32_t* outPoint);
bool GetColor(const Handler& handler, const char* section, const char* key, std::uint32_t* outColor);
std::int32_t GetInt(const Handler& handler, const char* section, const char* key, std::int32_t defaultValue);
bool GetIntList(const Handler& handler, std::int32_t* outInts, const char* section, const char* key,
                std::int32_t* outCount);
bool GetStringList(const Handler& handler, char** outStrings, const char* section, const char* key,
                   std::int32_t* outCount, std::int32_t* outMaxLen);

bool SetInt(Handler& handler, const char* section, const char* key, std::int32_t value);
bool SetRect(Handler& handler, const char* section, const char* key, std::int32_t left, std::int32_t top,
             std::int32_t right, std::int32_t bottom);
bool SetPoint(Handler& handler, const char* section, const char* key, std::int32_t x, std::int32_t y);
bool SetIntList(Handler& handler, const char* section, const char* key, const std::int32_t* values,
                std::int32_t count);

}  // namespace values

#endif  // PROFILE_HANDLER_VALUES_TYPED_VALUES_H_
