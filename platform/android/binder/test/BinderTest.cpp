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

#include "TestService.h"
#include "binder/IPCThreadState.h"
#include "binder/IServiceManager.h"
#include "binder/ProcessState.h"

extern char** environ;

namespace android {
namespace {

using namespace std::chrono_literals;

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
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class BinderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The board's init may already run one; otherwise this test program starts its own.
        if (ProcessState::self()->getContextObject(nullptr) == nullptr) {
            ASSERT_GT(spawn({SERVICEMANAGER_PATH}), 0);
            ASSERT_TRUE(eventually([] { return ProcessState::self()->getContextObject(nullptr) != nullptr; }));
        }
        ProcessState::self()->startThreadPool();
    }

    void TearDown() override {
        for (const pid_t pid : mPeers) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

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
        std::erase(mPeers, pid);
    }

    static sp<ITest> find(const char* name) {
        sp<ITest> test;
        eventually([&] { return getService(String16(name), &test) == NO_ERROR; });
        return test;
    }

    std::vector<pid_t> mPeers;
};

std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

TEST_F(BinderTest, ServiceRegisteredInOneProcessIsFoundAndCalledFromAnother) {
    startPeer({"serve", "test.echo"});
    const sp<ITest> echo = find("test.echo");
    ASSERT_NE(echo, nullptr);
    const sp<IBinder> binder = IInterface::asBinder(echo);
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

    EXPECT_EQ(defaultServiceManager()->checkService(String16("test.absent")), nullptr);
}

TEST_F(BinderTest, NestedCallsAreServedByTheWaitingThreadInBothDirections) {
    startPeer({"serve", "test.bounce"});
    const sp<ITest> remote = find("test.bounce");
    ASSERT_NE(remote, nullptr);
    const sp<TestService> local = sp<TestService>::make();

    // Here -> peer -> here -> peer -> here -> peer: each side calls the other inside the other's call.
    EXPECT_EQ(remote->bounce(local, 5), 5);
    std::lock_guard lock(local->mLock);
    ASSERT_EQ(local->bounceThreads.size(), 3u);
    for (const pid_t tid : local->bounceThreads) {
        EXPECT_EQ(tid, gettid()) << "a nested call reached another thread than the one that waited";
    }
}

TEST_F(BinderTest, SixtyFourThreadsCallingAtOnceEachGetTheirOwnReply) {
    startPeer({"serve", "test.many"});
    const sp<ITest> remote = find("test.many");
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
    startPeer({"serve", "test.pid"});
    const sp<ITest> remote = find("test.pid");
    ASSERT_NE(remote, nullptr);
    Parcel data;
    Parcel reply;
    data.writeInterfaceToken(ITest::descriptor);
    data.writeInt32(1);  // a forged pid, where a careless service might look for one
    ASSERT_EQ(IInterface::asBinder(remote)->transact(ITest::CALLING_PID, data, &reply), NO_ERROR);
    EXPECT_EQ(reply.readInt32(), getpid());
    EXPECT_EQ(IPCThreadState::self()->getCallingPid(), getpid());  // serving no call
}

TEST_F(BinderTest, KilledClientReachesTheDeathRecipientAndLeavesItsNameFree) {
    const sp<TestService> watcher = sp<TestService>::make();
    const sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_EQ(sm->addService(String16("test.watcher"), watcher), NO_ERROR);
    const pid_t victim = startPeer({"register", "test.watcher", "test.victim"});
    ASSERT_TRUE(watcher->waitFor([&] { return !watcher->watched.empty(); }));
    ASSERT_NE(sm->checkService(String16("test.victim")), nullptr);
    EXPECT_EQ(sm->addService(String16("test.victim"), watcher), ALREADY_EXISTS);

    killPeer(victim);
    EXPECT_TRUE(watcher->waitFor([&] { return watcher->deaths == 1; }));
    EXPECT_FALSE(watcher->watched[0]->isBinderAlive());
    EXPECT_TRUE(eventually([&] { return sm->checkService(String16("test.victim")) == nullptr; }));
    EXPECT_EQ(sm->addService(String16("test.victim"), watcher), NO_ERROR);
    EXPECT_EQ(watcher->watched[0]->linkToDeath(sp<IBinder::DeathRecipient>(watcher)), DEAD_OBJECT);
}

TEST_F(BinderTest, CallBlockedOnAPeerThatDiesFailsAtOnce) {
    const pid_t peer = startPeer({"serve", "test.blocker"});
    const sp<ITest> remote = find("test.blocker");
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
    ASSERT_TRUE(local->waitFor([&] { return local->notifies == 1; }));  // the peer holds the call now
    EXPECT_FALSE(returned);
    killPeer(peer);
    EXPECT_TRUE(eventually([&] { return returned.load(); }, 10s));
    caller.join();
    EXPECT_EQ(result, DEAD_OBJECT);

    std::vector<uint8_t> out;
    EXPECT_EQ(remote->echo({1, 2, 3}, &out), DEAD_OBJECT);
    EXPECT_FALSE(binder->isBinderAlive());
}

TEST_F(BinderTest, MalformedParcelsGetAnErrorAndTheServiceKeepsServing) {
    const pid_t peer = startPeer({"serve", "test.robust"});
    const sp<ITest> remote = find("test.robust");
    ASSERT_NE(remote, nullptr);
    const sp<IBinder> binder = IInterface::asBinder(remote);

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
    for (int i = 0; i < 2000; ++i) {
        Parcel data;
        Parcel reply;
        if (random() % 2) {
            data.writeInterfaceToken(ITest::descriptor);
        }
        const std::vector<uint8_t> junk = pattern(random() % 64, static_cast<uint32_t>(i));
        data.write(junk.data(), junk.size());
        const status_t status = binder->transact(1 + random() % 8, data, &reply);
        ASSERT_NE(status, DEAD_OBJECT) << "parcel " << i;
    }

    // Bytes that are no message at all, straight onto the service's socket.
    const std::string path = "/dev/socket/binder/" + std::to_string(peer);
    const std::vector<std::vector<uint8_t>> kStreams = {
        pattern(7, 1),
        pattern(32, 2),
        pattern(4096, 3),
        {0x44, 0x4E, 0x42, 0x4B, 1, 0, 0, 0},  // a header that stops after its first fields
    };
    for (const auto& bytes : kStreams) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    const std::vector<uint8_t> in = pattern(280, 9);
    std::vector<uint8_t> out;
    EXPECT_EQ(remote->echo(in, &out), NO_ERROR);
    EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace android
