// The message-information table is large: only this file asks the generated headers for it.
#define MAVLINK_USE_MESSAGE_INFO
#include <mavlink.h>

#include "aal/dpc/MessageName.h"

namespace kov {

const char* messageName(uint32_t msgId) {
    const mavlink_message_info_t* info = mavlink_get_message_info_by_id(msgId);
    return info ? info->name : "UNKNOWN";
}

}  // namespace kov
