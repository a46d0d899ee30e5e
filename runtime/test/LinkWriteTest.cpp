// The write path of a link against a driver that fails partway, under both policies: a retry sends only what is
// left, and bytes kept for the next signal go out once, in front of newer ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/Link.h"

namespace runtime::test {
namespace {

/// A link whose driver follows a script: each attempt takes at most `accept` bytes and returns `result`. Attempts
/// beyond the script take everything.
class ScriptedLink final : public Link {
public:
    struct Attempt {
        unsigned accept;
        int result;
    };

    ScriptedLink(WritePolicy policy, std::vector<Attempt> script)
        : Link(policy, LOG_LEVEL_WAR), mScript(std::move(script)) {}
    ~ScriptedLink() override { stop(); }

    /// Waits (generous deadline) until the driver was called; from then on the region being sent is fixed.
    bool waitForFirstAttempt() {
        std::unique_lock lock(mScriptLock);
        return mCv.wait_for(lock, std::chrono::seconds(10), [&] { return !mAttempts.empty(); });
    }

    /// Waits (generous deadline) until the line ends with `tail`; what went out, and the length of every attempt.
    std::pair<std::string, std::vector<unsigned>> waitForTail(const std::string& tail) {
        std::unique_lock lock(mScriptLock);
        mCv.wait_for(lock, std::chrono::seconds(10), [&] { return mLine.ends_with(tail); });
        return {mLine, mAttempts};
    }

protected:
    void readBufferReady(CBuffer* /*buffer*/) override {}
    int writeBytes(const char* data, unsigned len) override {
        unsigned written = 0;
        return writeBytesCounted(data, len, &written);
    }
    int writeBytesCounted(const char* data, unsigned len, unsigned* written) override {
        std::lock_guard lock(mScriptLock);
        const Attempt attempt = mAttempts.size() < mScript.size() ? mScript[mAttempts.size()] : Attempt{len, 0};
        mAttempts.push_back(len);
        *written = std::min(attempt.accept, len);
        mLine.append(data, *written);
        mCv.notify_all();
        return attempt.result;
    }

private:
    std::vector<Attempt> mScript;
    std::mutex mScriptLock;
    std::condition_variable mCv;
    std::string mLine;
    std::vector<unsigned> mAttempts;
};

TEST(LinkWrite, RetryAfterAPartialWriteSendsOnlyTheRest) {
    const WritePolicy drop = WritePolicy::dropAfterRetries(1);
    const WritePolicy keep = WritePolicy::keepForNextSignal();
    struct Case {
        const char* name;
        WritePolicy policy;
        std::vector<ScriptedLink::Attempt> script;
        size_t lineBytes;                // of the 100-byte region that reached the line before the next region
        std::vector<unsigned> attempts;  // before the next region's
    };
    // A kept rest goes out together with the next region, in one attempt.
    const Case cases[] = {
        {"first attempt succeeds", drop, {}, 100, {100}},
        {"nothing written, then all", drop, {{0, -1}}, 100, {100, 100}},
        {"cut short, then the rest", drop, {{10, -1}}, 100, {100, 90}},
        {"cut short twice: the rest is dropped", drop, {{10, -1}, {5, -1}}, 15, {100, 90}},
        {"all written but an error: nothing left to retry", drop, {{100, -1}}, 100, {100}},
        {"kept: nothing written, all goes with the next", keep, {{0, -1}}, 0, {100}},
        {"kept: cut short, the rest goes with the next", keep, {{10, -1}}, 10, {100}},
    };
    std::string region(100, '\0');
    for (size_t i = 0; i < region.size(); ++i) {
        region[i] = static_cast<char>('A' + i % 26);
    }
    const std::string next(40, 'z');  // a later region, written whole
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link(c.policy, c.script);
        ASSERT_EQ(link.init(), 0);
        ASSERT_EQ(link.write(region.data(), static_cast<unsigned>(region.size())), 0);
        ASSERT_TRUE(link.waitForFirstAttempt());
        ASSERT_EQ(link.write(next.data(), static_cast<unsigned>(next.size())), 0);
        auto [line, attempts] = link.waitForTail(next);
        const bool kept = c.policy.onFailure == WritePolicy::OnFailure::Keep;
        const std::string expectedLine = kept ? region + next : region.substr(0, c.lineBytes) + next;
        EXPECT_EQ(line, expectedLine);
        std::vector<unsigned> expected = c.attempts;
        expected.push_back(static_cast<unsigned>(next.size() + (kept ? region.size() - c.lineBytes : 0)));
        EXPECT_EQ(attempts, expected);
    }
}

}  // namespace
}  // namespace runtime::test
