// The bytes that reach kov's receivers from any of its links: MAVLink parsing, the routing of the daemon's role
// and the command values of the PARAM_EXT frames addressed to it, through the real receivers and managers. The
// links are loop-back UDP servers that nobody has called, so whatever the routing writes goes nowhere. Built once
// as the air daemon and once as the ground daemon (KOV_FUZZ_SLAVE). It runs on a board.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <mavlink.h>

#include "aal/dpc/Component.h"
#include "aal/dpc/DataProcessor.h"
#include "aal/links/LinkManager.h"
#include "aal/msg/MsgManager.h"
#include "aal/security/SecurityManager.h"
#include "aal/setting/Settings.h"

namespace {

constexpr const char* kLinks = R"(<kov>
<Component Name="kov_master" Id="242" SystemId="1">
  <PeerComponent Name="flight_control" Id="1" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25701" Role="server"/>
  <PeerComponent Name="camera" Id="100" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25702" Role="server"/>
  <PeerComponent Name="kov_slave" Id="243" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25703" Role="server"/>
  <PeerComponent Name="zor" Id="88" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25704" Role="server"/>
</Component>
<Component Name="kov_slave" Id="243" SystemId="1">
  <PeerComponent Name="kov_master" Id="242" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25711" Role="server"/>
  <PeerComponent Name="zor" Id="89" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25712" Role="server"/>
  <PeerComponent Name="ground_control" Id="0" SystemId="255" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25713" Role="server"/>
</Component>
</kov>)";

constexpr const char* kSoftware = "<kov><LogFile>/tmp/kov.log</LogFile><RecordFile>/tmp/kov.rec</RecordFile></kov>";

// The daemon's managers and one receiver per configured link, as the processor binds them.
struct Daemon {
    std::vector<std::unique_ptr<kov::DataReceiver>> receivers;

    Daemon() {
        std::ofstream("/tmp/kov_sw_config.xml") << kSoftware;
        std::ofstream("/tmp/kov_link_config.xml") << kLinks;
        if (!kov::Settings::initialize("/tmp/kov_sw_config.xml", "/tmp/kov_link_config.xml")) {
            abort();
        }
#ifdef KOV_FUZZ_SLAVE
        kov::Settings::ComponentRole = kov::Settings::COMPONENT_SLAVE;
#else
        kov::Settings::ComponentRole = kov::Settings::COMPONENT_MASTER;
#endif
        if (kov::Component::initialize() != 0 || !kov::SecurityManager::initialize() ||
            kov::MsgManager::initialize() != 0 || !kov::LinkManager::initialize() ||
            !kov::DataProcessor::initialize()) {
            abort();
        }
        std::vector<kov::LinkAttribute*> links;
        kov::Settings::getInstance()->getSupportedLinks(links);
        for (kov::LinkAttribute* link : links) {
            const int channel = kov::DataProcessor::getInstance()->applyChannel();
            if (channel == kov::DataProcessor::INVALID_CHANNEL) {
                abort();
            }
            receivers.push_back(kov::DataProcessor::createReceiver(channel));
            receivers.back()->attachLinkAttr(link);
        }
        if (receivers.empty()) {
            abort();
        }
    }
};

}  // namespace

// The input is a series of records: a head byte, whose low bits choose the link the bytes come in on and whose
// top bit says whether the record is raw bytes (a length byte, then the bytes) or one well-formed frame (system,
// component, message id in three bytes, payload length, payload), packed here with its checksum so that the
// fuzzer reaches the routing and the commands and not only the checksum test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Daemon* daemon = new Daemon;  // lives for the whole run: the loops and links use it
    size_t at = 0;
    while (at < size) {
        const uint8_t head = data[at++];
        kov::DataReceiver& receiver = *daemon->receivers[(head & 0x7f) % daemon->receivers.size()];
        if ((head & 0x80) == 0) {
            if (at >= size) {
                break;
            }
            size_t length = data[at++];
            length = length < size - at ? length : size - at;
            if (length > 0) {
                receiver.parseMavlinkMsg(reinterpret_cast<const char*>(data + at), static_cast<unsigned>(length));
            }
            at += length;
            continue;
        }
        if (size - at < 6) {
            break;
        }
        mavlink_message_t frame{};
        const uint8_t system = data[at];
        const uint8_t component = data[at + 1];
        // The common messages and those of the daemon protocol lie low; a wide id is as likely to be unknown.
        frame.msgid =
            data[at + 2] | (static_cast<uint32_t>(data[at + 3]) << 8) | (static_cast<uint32_t>(data[at + 4] & 1) << 16);
        size_t length = data[at + 5];
        at += 6;
        length = length < size - at ? length : size - at;
        memcpy(_MAV_PAYLOAD_NON_CONST(&frame), data + at, length);
        at += length;
        const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(frame.msgid);
        const uint8_t crcExtra = entry ? entry->crc_extra : 0;
        const uint8_t minLength = entry ? entry->min_msg_len : 0;
        mavlink_status_t status{};
        mavlink_finalize_message_buffer(&frame, system, component, &status, minLength, static_cast<uint8_t>(length),
                                        crcExtra);
        uint8_t bytes[MAVLINK_MAX_PACKET_LEN];
        const uint16_t n = mavlink_msg_to_send_buffer(bytes, &frame);
        receiver.parseMavlinkMsg(reinterpret_cast<const char*>(bytes), n);
    }
    return 0;
}
