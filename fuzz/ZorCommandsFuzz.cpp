// The PARAM_EXT frames that zor's processor takes from its link: any id, value and target, decoded and
// executed by the real command handlers against a scripted modem on the AT port. Built once as the air end's
// processor and once as the ground end's (ZOR_FUZZ_SLAVE). It runs on a board, where the modem's port and the
// settings live in the board's own /dev and /tmp.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <mavlink.h>

#include "FakeModem.h"
#include "TestFiles.h"
#include "setting/Settings.h"
#ifdef ZOR_FUZZ_SLAVE
#include "dpc/ZorProcessorSlave.h"
using Processor = zor::ZorProcessorSlave;
using Manager = zor::ZorNetworkManagerSlave;
#else
#include "dpc/ZorProcessorMaster.h"
using Processor = zor::ZorProcessorMaster;
using Manager = zor::ZorNetworkManagerMaster;
#endif

namespace {

// Answers go nowhere: only what the handlers do with the input matters here.
class NullLink final : public zor::LinkBase {
public:
    NullLink() { init(); }
    ~NullLink() override { stop(); }

protected:
    int writeBytes(const char* /*buf*/, unsigned /*len*/) override { return 0; }
};

struct Daemon {
    zor::test::FakeModem modem;
    NullLink link;
    Processor* processor = nullptr;

    Daemon() {
        unlink(zor::ZOR_PASSWORD_FILE);
        unlink(zor::ZOR_PAIRED_INFO_FILE);
        mkdir("/data/etc", 0755);
        zor::test::writeStandardSettings();
        if (zor::Settings::initializeFrom("/tmp/sw.xml", "/tmp/dev.xml", "/tmp/freq.xml", "/tmp/chan.xml") == nullptr ||
            Manager::initialize() == nullptr || (processor = Processor::initialize()) == nullptr) {
            abort();
        }
        processor->setLink(&link);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Daemon* daemon = new Daemon;  // lives for the whole run: the processor's threads use it
    // The input: target component, param_id (16 bytes), then param_value (up to 128 bytes), as the frame's
    // fixed fields; missing bytes are zero, as on the wire.
    if (size < 1) {
        return 0;
    }
    const uint8_t target = data[0] & 1 ? zor::kMasterComponentId : zor::kSlaveComponentId;
    ++data;
    --size;
    char id[runtime::MAX_PARAM_ID_LEN] = {};
    char value[runtime::MAX_PARAM_VALUE_LEN] = {};
    const size_t idLength = size < sizeof(id) ? size : sizeof(id);
    memcpy(id, data, idLength);
    memcpy(value, data + idLength, size - idLength < sizeof(value) ? size - idLength : sizeof(value));
    mavlink_message_t frame;
    mavlink_status_t status{};
    // The status form copies the value whole; the plain one would stop at its first zero byte.
    mavlink_msg_param_ext_set_pack_status(zor::kGroundSystemId, 190, &status, &frame, zor::MAVLINK_SYS_ID, target, id,
                                          value, MAV_PARAM_EXT_TYPE_CUSTOM);
    daemon->processor->handleMavlinkParamExtSet(&frame);
    return 0;
}
