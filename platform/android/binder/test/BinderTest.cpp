// Binder across real processes: the test program and its peers (binder_peer), with the service manager.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "../src/Wire.h"
#include "TestService.h"
#include "binder/IPCThreadState.h"
#include "binder/IServiceManager.h"
#include "binder/ProcessState.h"

extern char** environ;

namespace android {
namespace {

using namespace std::chrono_literals;

// Starts a program without waiting for it and returns its pid, or -1 when it could not be started.
// posix_spawn does no PATH search, so the first argument must be a path. The pointers borrow from
// `args`, which outlives the call.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

/// Polls `done` until it holds or `timeout` passes.
template <typename Done>
bool eventually(Done done, std::chrono::seconds timeout = 20s) {
    // The condition is tested before the clock, so it runs at least once, and a change during the
    // last sleep still counts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs each test against the service manager that is already up, and owns the peer processes a
// test starts. Registered names outlive a single test, so the run counter goes into each name
// built by name().
class BinderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The board's init starts the service manager with the board.
        ASSERT_TRUE(eventually([] { return ProcessState::self()->getContextObject(nullptr) != nullptr; }));
        // The test process is a server too: peers call back into objects that live here, so it
        // needs threads that take incoming calls.
        ProcessState::self()->startThreadPool();
    }

    void SetUp() override { ++sRun; }

    /// A service name of this run of the test: a repeated run must not meet the last one's services.
    static std::string name(const char* base) { return std::string(base) + "." + std::to_string(sRun); }

    // SIGKILL ends even a peer that is blocked inside a call, and waitpid reaps it so that no
    // zombie stays behind.
    void TearDown() override {
        for (const pid_t pid : mPeers) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Returns as soon as the process is started, which is before its service is registered. Tests
    // therefore look the service up through find(), which keeps trying.
    pid_t startPeer(const std::vector<std::string>& args) {
        std::vector<std::string> command{BINDER_PEER_PATH};
        command.insert(command.end(), args.begin(), args.end());
        const pid_t pid = spawn(command);
        EXPECT_GT(pid, 0);
        mPeers.push_back(pid);
        return pid;
    }

    void killPeer(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // A reaped pid may be given to another process, so it must leave the list before TearDown
        // sends its signals.
        std::erase(mPeers, pid);
    }

    // Null when the service did not appear within the 20 seconds that eventually() allows, so
    // callers check the result before using it.
    static sp<ITest> find(const std::string& service) {
        sp<ITest> test;
        eventually([&] { return getService(String16(service.c_str()), &test) == NO_ERROR; });
        return test;
    }

    static inline int sRun = 0;
    std::vector<pid_t> mPeers;
};

/// A bare connection to a process's Binder socket, for bytes that no proxy would send.
int rawConnect(pid_t pid) {
    const std::string path = "/dev/socket/binder/" + std::to_string(pid);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the array holds keeps the last byte at the zero that the
    // initializer put there, so the path stays terminated.
    strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The same size and seed give the same bytes in each run, so a failure can be repeated and the
// expected data computed again.
std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

// A second service manager must exit with status 1 by itself, and a name registered before it
// started must still resolve, which shows that the first one kept its socket and its registry.
TEST_F(BinderTest, SecondServiceManagerStandsDown) {
    const sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_EQ(sm->addService(String16(name("test.first").c_str()), sp<TestService>::make()), NO_ERROR);
    const pid_t second = spawn({SERVICEMANAGER_PATH});
    ASSERT_GT(second, 0);
    int status = 0;
    // Blocks until the second process ends; a service manager that kept running would hang the
    // test here.
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(sm->checkService(String16(name("test.first").c_str())), nullptr);
}

TEST_F(BinderTest, ServiceManagerRefusesNamesAndServicesThatAreNone) {
    const sp<IServiceManager> sm = defaultServiceManager();
    const sp<TestService> service = sp<TestService>::make();
    EXPECT_EQ(sm->addService(String16(""), service), BAD_VALUE);
    // The limit is tested from both sides: 128 characters are refused here, 127 are accepted
    // below.
    EXPECT_EQ(sm->addService(String16(std::string(128, 'n').c_str()), service), BAD_VALUE);
    EXPECT_EQ(sm->addService(String16(name("test.null").c_str()), nullptr), BAD_VALUE);
    EXPECT_EQ(sm->addService(String16(std::string(127, 'n').c_str()), service), NO_ERROR);
    // Looking up a service that lives in this process must give back the very object that was
    // registered, not a proxy to it.
    EXPECT_EQ(sm->checkService(String16(std::string(127, 'n').c_str())), sp<IBinder>(service));
}

TEST_F(BinderTest, ServiceRegisteredInOneProcessIsFoundAndCalledFromAnother) {
    startPeer({"serve", name("test.echo")});
    const sp<ITest> echo = find(name("test.echo"));
    ASSERT_NE(echo, nullptr);
    const sp<IBinder> binder = IInterface::asBinder(echo);
    // A local object has no remote binder, so this proves that the calls below really leave the
    // process.
    ASSERT_NE(binder->remoteBinder(), nullptr);

    const std::vector<uint8_t> in = pattern(280, 1);
    std::vector<uint8_t> out;
    EXPECT_EQ(echo->echo(in, &out), NO_ERROR);
    EXPECT_EQ(out, in);

    // The base class answers the interface query, the ping and an unknown code.
    EXPECT_EQ(String8(binder->getInterfaceDescriptor()), String8("kovlink.test.ITest"));
    EXPECT_EQ(binder->pingBinder(), NO_ERROR);
    Parcel data;
    Parcel reply;
    EXPECT_EQ(binder->transact(99, data, &reply), UNKNOWN_TRANSACTION);
    EXPECT_EQ(binder->transact(ITest::ECHO, data, &reply, 1), BAD_VALUE);  // only synchronous calls

    // An object that answers DEAD_OBJECT itself is still alive.
    data.writeInterfaceToken(ITest::descriptor);
    EXPECT_EQ(binder->transact(ITest::FAIL_DEAD, data, &reply), DEAD_OBJECT);
    EXPECT_TRUE(binder->isBinderAlive());
    EXPECT_EQ(echo->echo(in, &out), NO_ERROR);

    EXPECT_EQ(defaultServiceManager()->checkService(String16(name("test.absent").c_str())), nullptr);
}

TEST_F(BinderTest, NestedCallsAreServedByTheWaitingThreadInBothDirections) {
    const pid_t peer = startPeer({"serve", name("test.bounce")});
    const sp<ITest> remote = find(name("test.bounce"));
    ASSERT_NE(remote, nullptr);
    const sp<TestService> local = sp<TestService>::make();

    // Here -> peer -> here -> peer -> here -> peer: each side calls the other inside the other's call.
    EXPECT_EQ(remote->bounce(local, 5), 5);
    std::lock_guard lock(local->mLock);
    ASSERT_EQ(local->bounceThreads.size(), 3u);
    for (size_t i = 0; i < local->bounceThreads.size(); ++i) {
        EXPECT_EQ(local->bounceThreads[i], gettid()) << "a nested call reached another thread than the one that waited";
        EXPECT_EQ(local->bounceCallers[i], peer);
    }
    EXPECT_EQ(IPCThreadState::self()->getCallingPid(), getpid());  // back to serving no call
}

// Each of the 64 threads makes 20 calls through one shared proxy. Sizes run from 16 to 315 bytes
// and each call has its own seed, so a reply that reached the wrong thread would differ from what
// was sent. The threads only count failures; the check follows after the join.
TEST_F(BinderTest, SixtyFourThreadsCallingAtOnceEachGetTheirOwnReply) {
    startPeer({"serve", name("test.many")});
    const sp<ITest> remote = find(name("test.many"));
    ASSERT_NE(remote, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 64; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < 20; ++i) {
                const std::vector<uint8_t> in = pattern(16 + (t * 7 + i) % 300, t * 1000 + i);
                std::vector<uint8_t> out;
                if (remote->echo(in, &out) != NO_ERROR || out != in) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(BinderTest, CallingPidIsTheCallersRealPidWhateverTheParcelSays) {
    startPeer({"serve", name("test.pid")});
    const sp<ITest> remote = find(name("test.pid"));
    ASSERT_NE(remote, nullptr);
    Parcel data;
    Parcel reply;
    data.writeInterfaceToken(ITest::descriptor);
    data.writeInt32(1);  // a forged pid, where a careless service might look for one
    // The service reads nothing after the token, so the number above must not influence the
    // answer.
    ASSERT_EQ(IInterface::asBinder(remote)->transact(ITest::CALLING_PID, data, &reply), NO_ERROR);
    EXPECT_EQ(reply.readInt32(), getpid());
    EXPECT_EQ(IPCThreadState::self()->getCallingPid(), getpid());  // serving no call
}

// The watcher is registered first because the peer looks it up by name. The peer adds its own name
// before it calls WATCH, so once `watched` is filled the victim's name must resolve too.
TEST_F(BinderTest, KilledClientReachesTheDeathRecipientAndLeavesItsNameFree) {
    const sp<TestService> watcher = sp<TestService>::make();
    const sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_EQ(sm->addService(String16(name("test.watcher").c_str()), watcher), NO_ERROR);
    const pid_t victim = startPeer({"register", name("test.watcher"), name("test.victim")});
    ASSERT_TRUE(watcher->waitFor([&] { return !watcher->watched.empty(); }));
    ASSERT_NE(sm->checkService(String16(name("test.victim").c_str())), nullptr);
    EXPECT_EQ(sm->addService(String16(name("test.victim").c_str()), watcher), ALREADY_EXISTS);

    killPeer(victim);
    EXPECT_TRUE(watcher->waitFor([&] { return watcher->deaths == 1; }));
    EXPECT_FALSE(watcher->watched[0]->isBinderAlive());
    // The service manager learns of the death independently of the watcher, so its entry may
    // outlive the notice for a moment; hence the polling.
    EXPECT_TRUE(eventually([&] { return sm->checkService(String16(name("test.victim").c_str())) == nullptr; }));
    EXPECT_EQ(sm->addService(String16(name("test.victim").c_str()), watcher), NO_ERROR);
    // Linking to an object already known to be dead must fail at once, since no later death would
    // trigger the notice.
    EXPECT_EQ(watcher->watched[0]->linkToDeath(sp<IBinder::DeathRecipient>(watcher)), DEAD_OBJECT);
}

TEST_F(BinderTest, CallBlockedOnAPeerThatDiesFailsAtOnce) {
    const pid_t peer = startPeer({"serve", name("test.blocker")});
    const sp<ITest> remote = find(name("test.blocker"));
    ASSERT_NE(remote, nullptr);
    const sp<IBinder> binder = IInterface::asBinder(remote);
    const sp<TestService> local = sp<TestService>::make();

    std::atomic<status_t> result{NO_ERROR};
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        Parcel data;
        Parcel reply;
        data.writeInterfaceToken(ITest::descriptor);
        data.writeStrongBinder(local);
        result = binder->transact(ITest::BLOCK, data, &reply);
        returned = true;
    });
    // The peer sends NOTIFY from inside its BLOCK handler, just before it starts to wait. Killing
    // it earlier could hit a call that had not arrived yet and would test something else.
    ASSERT_TRUE(local->waitFor([&] { return local->notifies == 1; }));  // the peer holds the call now
    EXPECT_FALSE(returned);
    killPeer(peer);
    EXPECT_TRUE(eventually([&] { return returned.load(); }, 10s));
    caller.join();
    EXPECT_EQ(result, DEAD_OBJECT);

    std::vector<uint8_t> out;
    // The failure must last: a new call through the same proxy reports the death as well.
    EXPECT_EQ(remote->echo({1, 2, 3}, &out), DEAD_OBJECT);
    EXPECT_FALSE(binder->isBinderAlive());
}

TEST_F(BinderTest, MalformedParcelsGetAnErrorAndTheServiceKeepsServing) {
    const pid_t peer = startPeer({"serve", name("test.robust")});
    const sp<ITest> remote = find(name("test.robust"));
    ASSERT_NE(remote, nullptr);
    const sp<IBinder> binder = IInterface::asBinder(remote);

    // Each case is an optional token followed by 32-bit words. Eleven words starting with 100
    // announce 100 bytes but carry 40. The foreign token comes with a valid length of 4 and four
    // bytes, so only the token can be the reason for its refusal.
    const struct {
        const char* what;
        const char16_t* token;
        std::vector<int32_t> words;
        status_t expected;
    } kCases[] = {
        {"no length", u"kovlink.test.ITest", {}, BAD_VALUE},
        {"100 announced, 40 sent", u"kovlink.test.ITest", {100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, BAD_VALUE},
        {"negative length", u"kovlink.test.ITest", {-5, 0}, BAD_VALUE},
        {"huge length", u"kovlink.test.ITest", {INT32_MAX, 0}, BAD_VALUE},
        {"another interface's token", u"com.karvel.IKovClient", {4, 0}, PERMISSION_DENIED},
        {"no token", nullptr, {}, PERMISSION_DENIED},
    };
    for (const auto& c : kCases) {
        Parcel data;
        Parcel reply;
        if (c.token != nullptr) {
            data.writeInterfaceToken(String16(c.token));
        }
        for (const int32_t word : c.words) {
            data.writeInt32(word);
        }
        EXPECT_EQ(binder->transact(ITest::ECHO, data, &reply), c.expected) << c.what;
    }

    // Random parcels, some behind a valid token, for every code.
    std::mt19937 random(7);
    // The status is ignored, because junk may be refused in several ways; what counts is that the
    // peer survives each parcel. The fixed seed makes the sequence the same in each run, so the
    // index in the message identifies the parcel.
    for (int i = 0; i < 2000; ++i) {
        Parcel data;
        Parcel reply;
        if (random() % 2) {
            data.writeInterfaceToken(ITest::descriptor);
        }
        const std::vector<uint8_t> junk = pattern(random() % 64, static_cast<uint32_t>(i));
        data.write(junk.data(), junk.size());
        binder->transact(static_cast<uint32_t>(1 + random() % 9), data, &reply);
        ASSERT_TRUE(binder->isBinderAlive()) << "parcel " << i;
    }

    // Bytes that are no message at all, straight onto the service's socket.
    const std::string path = "/dev/socket/binder/" + std::to_string(peer);
    // The streams are shorter than, equal to and longer than the 32-byte header. The last holds
    // kWireMagic, low byte first, and type 1, so it is a valid beginning that lacks 24 bytes.
    const std::vector<std::vector<uint8_t>> kStreams = {
        pattern(7, 1),
        pattern(32, 2),
        pattern(4096, 3),
        {0x44, 0x4E, 0x42, 0x4B, 1, 0, 0, 0},  // a header that stops after its first fields
    };
    for (const auto& bytes : kStreams) {
        const int fd = rawConnect(peer);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        // Closing right after the send gives the reader an end of stream, unlike the next test,
        // where the connections stay open.
        close(fd);
    }

    const std::vector<uint8_t> in = pattern(280, 9);
    std::vector<uint8_t> out;
    EXPECT_EQ(remote->echo(in, &out), NO_ERROR);
    EXPECT_EQ(out, in);
}

// Each of the 24 connections delivers 8 of the 32 header bytes and then goes silent. No end of
// stream comes, so only the reader's patience can free a thread. The 60 seconds leave room for
// several periods of kRequestPatienceMs, 5 seconds each, one after another.
TEST_F(BinderTest, SendersThatStopMidMessageDoNotHoldTheThreadPool) {
    const pid_t peer = startPeer({"serve", name("test.stalled")});
    const sp<ITest> remote = find(name("test.stalled"));
    ASSERT_NE(remote, nullptr);
    // More half-sent requests than the pool has threads, left open.
    std::vector<int> stalled;
    for (int i = 0; i < 24; ++i) {
        const int fd = rawConnect(peer);
        ASSERT_GE(fd, 0);
        const uint8_t part[8] = {0x44, 0x4E, 0x42, 0x4B, 1, 0, 0, 0};
        EXPECT_EQ(send(fd, part, sizeof(part), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(part)));
        stalled.push_back(fd);
    }
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        std::vector<uint8_t> out;
        answered = remote->echo({4, 5, 6}, &out) == NO_ERROR && out == std::vector<uint8_t>{4, 5, 6};
    });
    EXPECT_TRUE(eventually([&] { return answered.load(); }, 60s));
    if (!answered) {
        killPeer(peer);  // lets the call return
    }
    // The join comes before the stalled connections are closed, so closing them cannot be what
    // lets the call through.
    caller.join();
    for (const int fd : stalled) {
        close(fd);
    }
}

}  // namespace
}  // namespace android
