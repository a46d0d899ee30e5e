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

#include <atomic>
#include <memory>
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
        std::unique_ptr<T> instance(new T(std::forward<Args>(args)...));
        if (!instance->init()) {
            return nullptr;
        }
        sInst.store(instance.get());
        return instance.release();
    }
    static T* getInstance() { return sInst.load(); }
    static int deinitialize() {
        delete sInst.exchange(nullptr);
        return 0;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static inline std::atomic<T*> sInst{nullptr};
};

}  // namespace runtime
