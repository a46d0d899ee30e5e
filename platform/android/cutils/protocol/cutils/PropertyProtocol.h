#pragma once
// What the property functions and the board's init say to each other on the property socket, and the rules a
// name and a value obey. One request or answer is one datagram of a SOCK_SEQPACKET connection.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <cutils/properties.h>

namespace property {

inline constexpr const char* kSocketPath = "/dev/socket/property_service";
inline constexpr size_t kNameMax = PROPERTY_KEY_MAX - 1;
inline constexpr size_t kValueMax = PROPERTY_VALUE_MAX - 1;

enum class Op : uint32_t {
    Get = 1,
    Set = 2,
    List = 3,  // answered by one "name\0value" datagram per property, then one with an empty name
};

/// Answers of Set; Get answers with a Reply whose status is Ok and whose value is empty when unset.
enum class Status : uint32_t {
    Ok = 0,
    BadName = 1,
    ValueTooLong = 2,
    ReadOnly = 3,
    BadRequest = 4,
    Failed = 5,  // init could not do what was asked (a persistent value not stored, an unknown service)
};

struct Request {
    Op op;
    char name[PROPERTY_KEY_MAX];  // zero-terminated
    char value[PROPERTY_VALUE_MAX];
};
static_assert(sizeof(Request) == 128);

struct Reply {
    Status status;
    uint32_t set;  // Get: 1 when the property has a value
    char value[PROPERTY_VALUE_MAX];
};
static_assert(sizeof(Reply) == 100);

/// A property name: 1 to kNameMax characters of [A-Za-z0-9_-:@], words separated by single dots, neither
/// beginning nor ending with a dot.
constexpr bool validName(std::string_view name) {
    if (name.empty() || name.size() > kNameMax || name.front() == '.' || name.back() == '.') {
        return false;
    }
    char previous = 0;
    for (char c : name) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == ':' || c == '@';
        if (!word && !(c == '.' && previous != '.')) {
            return false;
        }
        previous = c;
    }
    return true;
}

constexpr bool validValue(std::string_view value) {
    return value.size() <= kValueMax && value.find('\0') == std::string_view::npos;
}

/// The text of a status, for messages to a person.
constexpr const char* statusText(Status status) {
    switch (status) {
        case Status::Ok:
            return "ok";
        case Status::BadName:
            return "bad property name (at most 31 characters of letters, digits, '_-:@' and single dots)";
        case Status::ValueTooLong:
            return "value longer than 91 characters";
        case Status::ReadOnly:
            return "read-only property already set";
        case Status::BadRequest:
            return "malformed request";
        case Status::Failed:
            return "init could not carry it out";
    }
    return "unknown status";
}

}  // namespace property
