#include "AutoStartList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "SaLog.h"
#include "common/FileIo.h"
#include "common/UniqueFd.h"
#include "cutils/properties.h"

namespace sa {

namespace {

// The log agent's name in the list stands for the instances that serve a PC at boot.
constexpr std::string_view kLogAgent = "qv-pex-mla";
constexpr int kLogAgentBootInstances = 5;

void startService(const std::string& name) {
    SA_LOG("Try to start service: %s", name.c_str());
    if (property_set("ctl.start", name.c_str()) != 0) {
        SA_LOG("error to exec: %s", name.c_str());
    }
}

}  // namespace

std::string_view AutoStartList::nameOf(const Record& record) {
    // A name that fills its record has no terminator: it ends with the record.
    return {record.data(), strnlen(record.data(), record.size())};
}

void AutoStartList::read() {
    SA_ENTER();
    mRecords = {};
    if (::mkdir(kFolder, 0770) != 0 && errno != EEXIST) {
        SA_LOG("mkdir(%s) errno[%d-%s]", kFolder, errno, strerror(errno));
    }
    common::UniqueFd fd(::open(mPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        SA_LOG("open file \"%s\" fail: %d - %s", mPath.c_str(), errno, strerror(errno));
        return;
    }
    auto* bytes = reinterpret_cast<char*>(mRecords.data());
    const size_t want = sizeof(mRecords);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd.get(), bytes + got, want - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got < want) {
        SA_LOG("WARNING !");
        SA_LOG("write not completed: to write(%zu) != written(%zu)", want, got);
    }
}

void AutoStartList::run() const {
    SA_ENTER();
    for (const Record& record : mRecords) {
        const std::string_view name = nameOf(record);
        if (name.empty()) {
            continue;
        }
        if (name == kLogAgent) {
            for (int i = 0; i < kLogAgentBootInstances; ++i) {
                startService(std::string(kLogAgent) + std::to_string(i));
            }
        } else {
            startService(std::string(name));
        }
    }
}

bool AutoStartList::contains(std::string_view name) const {
    for (const Record& record : mRecords) {
        if (!name.empty() && nameOf(record) == name) {
            return true;
        }
    }
    return false;
}

AutoStartList::Change AutoStartList::set(std::string_view name, bool listed) {
    if (contains(name) == listed) {
        return Change::Unchanged;
    }
    const auto saved = mRecords;
    if (listed) {
        Record* free = nullptr;
        for (Record& record : mRecords) {
            if (record[0] == '\0') {
                free = &record;
                break;
            }
        }
        if (free == nullptr || name.size() > kRecordSize) {
            SA_LOG("no free space for \"%.*s\"", static_cast<int>(name.size()), name.data());
            return Change::Full;
        }
        *free = {};
        memcpy(free->data(), name.data(), name.size());
    } else {
        for (Record& record : mRecords) {
            if (nameOf(record) == name) {
                record = {};
                break;
            }
        }
    }
    if (!write()) {
        mRecords = saved;
        return Change::WriteFailed;
    }
    return Change::Done;
}

bool AutoStartList::write() const {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(mRecords.data()), sizeof(mRecords));
    // Written beside the list and renamed over it: a short write leaves the old list, never half a new one.
    const int ret = common::replaceFile(mPath, bytes, 0644);
    if (ret != 0) {
        SA_LOG("open file \"%s\" fail: %d - %s", mPath.c_str(), -ret, strerror(-ret));
        return false;
    }
    return true;
}

}  // namespace sa
