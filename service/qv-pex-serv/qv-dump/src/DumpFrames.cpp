#include "DumpFrames.h"

#include <cstring>

#include "qv_pex_pub/byte_order.h"

namespace qv_dump {

namespace {

struct FrameKind {
    int code;
    const char* name;
    uint8_t type;
    uint8_t subType;
};

constexpr FrameKind kFrames[] = {
    {kResetRequest, "Reset Request", 0, 0},
    {kDumpRequest, "Dump Request", 0, 1},
    {kExceptionTypeRequest, "Exception Type Request", 0, 2},
    {kExceptionIndication, "Exception indication", 2, 0},
    {kDumpCompleteIndication, "Dump complete indication", 2, 1},
    {kDumpAck, "Dump ack", 3, 0},
    {kResetResponse, "Reset response", 4, 0},
    {kDumpResponse, "Dump response", 4, 1},
    {kExceptionTypeResponse, "Exception Type response", 4, 2},
    {kAck, "Ack", 5, 1},
};

}  // namespace

const char* frameName(int code) {
    for (const FrameKind& kind : kFrames) {
        if (kind.code == code) {
            return kind.name;
        }
    }
    return "Invalid";
}

int buildFrame(int code, uint8_t (&head)[kFrameHeadSize]) {
    for (const FrameKind& kind : kFrames) {
        if (kind.code == code) {
            memset(head, 0, sizeof(head));
            head[0] = kSync1;
            head[1] = kSync2;
            head[2] = kind.type;
            head[5] = kind.subType;
            return static_cast<int>(kFrameHeadSize);
        }
    }
    return -1;
}

FrameHead decodeFrameHead(std::span<const uint8_t, kFrameHeadSize> head) {
    FrameHead frame;
    for (const FrameKind& kind : kFrames) {
        if (kind.type == head[2] && kind.subType == head[5]) {
            frame.code = kind.code;
        }
    }
    frame.length = frame.code == kDumpResponse ? get_be32(&head[6]) : get_le32(&head[6]);
    return frame;
}

BlockHead decodeBlockHead(std::span<const uint8_t, kBlockHeadSize> head) {
    BlockHead block;
    block.type = head[0];
    const auto* name = reinterpret_cast<const char*>(&head[4]);
    block.name.assign(name, strnlen(name, 8));
    block.startAddr = get_be32(&head[12]);
    block.size = get_be32(&head[16]);
    return block;
}

std::string fileNameOf(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        if (std::string_view("\"*<>?|/:\\").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return name;
}

}  // namespace qv_dump
