// The write path of a link against a driver that fails partway: a retry sends only what is left.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "aal/links/LinkBase.h"

namespace kov::test {
namespace {

/// A link whose driver follows a script: each attempt takes at most `accept` bytes and returns `result`. Attempts
/// beyond the script take everything.
class ScriptedLink final : public LinkBase {
public:
    struct Attempt {
        unsigned accept;
        int result;
    };

    explicit ScriptedLink(std::vector<Attempt> script) : mScript(std::move(script)) {}
    ~ScriptedLink() override { stop(); }

    int close() override { return 0; }
    int getAttr(LinkAttribute*) override { return -9; }
    int setAttr(LinkAttribute*) override { return -9; }
    int setState(LinkAttribute::LinkState) override { return 0; }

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
    struct Case {
        const char* name;
        std::vector<ScriptedLink::Attempt> script;
        size_t lineBytes;  // of the 100-byte region that reached the line
        std::vector<unsigned> attempts;
    };
    const Case cases[] = {
        {"first attempt succeeds", {}, 100, {100}},
        {"nothing written, then all", {{0, -1}}, 100, {100, 100}},
        {"cut short, then the rest", {{10, -1}}, 100, {100, 90}},
        {"cut short twice: the rest is dropped", {{10, -1}, {5, -1}}, 15, {100, 90}},
        {"all written but an error: nothing left to retry", {{100, -1}}, 100, {100}},
    };
    std::string region(100, '\0');
    for (size_t i = 0; i < region.size(); ++i) {
        region[i] = static_cast<char>('A' + i % 26);
    }
    const std::string next(40, 'z');  // a later region, written whole: the first one was finished with
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link(c.script);
        ASSERT_EQ(link.init(), 0);
        ASSERT_EQ(link.write(region.data(), static_cast<unsigned>(region.size())), 0);
        ASSERT_TRUE(link.waitForFirstAttempt());
        ASSERT_EQ(link.write(next.data(), static_cast<unsigned>(next.size())), 0);
        auto [line, attempts] = link.waitForTail(next);
        EXPECT_EQ(line, region.substr(0, c.lineBytes) + next);
        std::vector<unsigned> expected = c.attempts;
        expected.push_back(static_cast<unsigned>(next.size()));
        EXPECT_EQ(attempts, expected);
    }
}

}  // namespace
}  // namespace kov::test
