#pragma once
// The manager pattern of the daemons: initialize() constructs the one instance and runs its init(), destroying it
// again when init() fails; getInstance() returns it or null; deinitialize() destroys it. Start-up and shutdown run
// on the main thread; getInstance() may be called from any thread.
//
//   class LinkManager : public runtime::Singleton<LinkManager> {
//       friend runtime::Singleton<LinkManager>;
//       LinkManager(...);
//       bool init();
//   };
//
// An instance that others may share (a Binder service, which the service manager holds too) is not deleted: its
// class takes it over with a static adoptInstance(T*) right after construction, and gives it up with a static
// releaseInstance(T*) instead of the delete.

#include <atomic>
#include <utility>

namespace runtime {

template <class T>
class Singleton {
public:
    template <class... Args>
    static T* initialize(Args&&... args) {
        if (T* existing = sInst.load()) {
            return existing;
        }
        T* instance = new T(std::forward<Args>(args)...);
        if constexpr (requires { T::adoptInstance(instance); }) {
            T::adoptInstance(instance);
        }
        if (!instance->init()) {
            release(instance);
            return nullptr;
        }
        sInst.store(instance);
        return instance;
    }
    static T* getInstance() { return sInst.load(); }
    static int deinitialize() {
        if (T* instance = sInst.exchange(nullptr)) {
            release(instance);
        }
        return 0;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static void release(T* instance) {
        if constexpr (requires { T::releaseInstance(instance); }) {
            T::releaseInstance(instance);
        } else {
            delete instance;
        }
    }

    static inline std::atomic<T*> sInst{nullptr};
};

}  // namespace runtime
