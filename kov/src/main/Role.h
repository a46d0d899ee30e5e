#pragma once
// The role object of the own component, made last at start-up: a Master on the air side, a Slave on the ground
// side. Its only duty is the optional heart-beat toward the daemon at the other end, a PARAM_EXT_VALUE with a
// running counter every 2 s on the timer's thread; no file or option switches it on.

#include <atomic>
#include <cstdint>
#include <memory>

#include <runtime/Timer.h>

namespace kov {

class Component;

class Role : public runtime::TimesUp {
public:
    ~Role() override;
    bool init();
    void timesUp() override;

protected:
    Role(bool heartBeat, const Component& (*peer)());

private:
    bool mConstructedDone = false;
    bool mInitDone = false;
    bool mHeartBeat;
    const Component& (*mPeer)();
    uint32_t mCounter = 0;  // touched by the timer thread only
    std::unique_ptr<runtime::Timer> mTimer;
};

class Master final : public Role {
public:
    Master();
};

class Slave final : public Role {
public:
    Slave();
};

}  // namespace kov
