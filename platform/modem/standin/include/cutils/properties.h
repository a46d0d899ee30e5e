#pragma once
// Build stand-in for the platform property library, used only while the platform's own is not in the
// tree. Properties live in the calling process.

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

extern "C" {
int property_get(const char* key, char* value, const char* default_value);
int property_set(const char* key, const char* value);
}
