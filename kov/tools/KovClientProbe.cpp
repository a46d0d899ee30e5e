// kov-client-probe: a local application of the transmission daemon, for the system tests. It registers an
// IKovClient with the given component and system ids, prints "registered <status> <pid>", then sends every line of
// standard input (hexadecimal bytes) with IKov::send, printing "sent <status>", and prints each frame routed to it
// as "received <hex>". It runs until it is killed or its input ends.
//
//   kov-client-probe COMPONENT_ID SYSTEM_ID      (the ids "none none" send without registering)

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include <unistd.h>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <kov/IKov.h>

namespace {

std::mutex sOutput;

void say(const std::string& line) {
    std::lock_guard lock(sOutput);
    std::cout << line << std::endl;
}

class Probe final : public android::BnKovClient {
public:
    Probe(int componentId, int systemId) : mComponentId(componentId), mSystemId(systemId) {}
    int getComponentId() override { return mComponentId; }
    int getSystemId() override { return mSystemId; }
    int getClientId() override { return 0; }
    void onReceive(const char* data, size_t len) override {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (size_t i = 0; i < len; ++i) {
            auto c = static_cast<unsigned char>(data[i]);
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        say("received " + hex);
    }

private:
    int mComponentId;
    int mSystemId;
};

std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: kov-client-probe COMPONENT_ID SYSTEM_ID\n");
        return 2;
    }
    android::sp<android::ProcessState> process = android::ProcessState::self();
    process->startThreadPool();
    android::sp<android::IKov> service;
    if (android::getService(android::KOV_SERVICE_NAME, &service) != android::NO_ERROR || service == nullptr) {
        say("no service");
        return 1;
    }
    if (std::string(argv[1]) == "none") {
        say("registered none " + std::to_string(getpid()));
    } else {
        auto probe = android::sp<Probe>::make(atoi(argv[1]), atoi(argv[2]));
        say("registered " + std::to_string(service->registerClient(probe)) + " " + std::to_string(getpid()));
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string bytes = fromHex(line);
        say("sent " + std::to_string(service->send(bytes.data(), bytes.size())));
    }
    return 0;
}
