// The command values of a PARAM_EXT_SET as a daemon receives them from any link: the command is looked up by
// the start of param_value, and its data parsed into the command's value class, which then writes its text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/CommandTable.h"
#include "runtime/MsgData.h"
#include "runtime/ParamExt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const runtime::CommandCatalogue catalogue("KOV_");
    // param_value is a fixed field of 128 bytes without a terminator when it is full.
    char field[runtime::MAX_PARAM_VALUE_LEN] = {};
    memcpy(field, data, size < sizeof(field) ? size : sizeof(field));
    const runtime::ParamExtCommand command = runtime::readCommand(catalogue, runtime::fieldText(field));
    if (command.id == MSG_ID_INVALID || !command.hasData) {
        return 0;
    }
    std::string text(command.data);  // the parsers split their text in place
    if (auto value = runtime::parseRequestValue(command.id, text.data())) {
        value->updateString();
        char reply[runtime::MAX_PARAM_VALUE_LEN];
        runtime::fillParamValue(reply, catalogue.msgId2String(command.id), value.get());
    }
    return 0;
}
