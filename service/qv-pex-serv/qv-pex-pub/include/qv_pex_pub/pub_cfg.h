#pragma once
// Reading key=value configuration files line by line. The caller owns the stream and the buffers:
//
//     int eof = 0;
//     while (!eof) {
//         pub_cfg_get_line(f, line, sizeof(line), &len, &eof);
//         char *key, *value;
//         if (pub_cfg_get_param_and_value(line, &key, &value) == 0 && *key && *value) { ... }
//     }

#include <cstddef>
#include <cstdio>

/// Reads the next line (without its line feed and trailing carriage returns) into `buffer`, keeping at most
/// size - 1 characters; the rest of an over-long line is skipped. `eof` is 1 when the end of the file ended
/// the read: the line is still valid then. Returns 0, or -101 for a null argument.
int pub_cfg_get_line(FILE* stream, char* buffer, size_t size, size_t* length, int* eof);

/// Splits "key = value" in place. Returns 0 with pointers into `line`, -104 for a comment or a line
/// without '=', -101 for null arguments. Only ' ' counts as a blank; '#' is a comment only in front.
int pub_cfg_get_param_and_value(char* line, char** key, char** value);
