/*
 * Guards one shared command catalogue with a flag that initialize() raises and deinitialize()
 * lowers.
 */
#include "aal/msg/MsgManager.h"

#include <atomic>

#include <runtime/CommandTable.h>

namespace kov {
namespace {

const runtime::CommandCatalogue& catalogue() {
    static const runtime::CommandCatalogue instance("KOV_");
    return instance;
}

std::atomic<bool> sInitDone{false};

}  // namespace

int MsgManager::initialize() {
    catalogue();
    // Raised after construction, so a reader that sees true finds the catalogue built.
    sInitDone = true;
    return 0;
}

int MsgManager::deinitialize() {
    sInitDone = false;
    return 0;
}

int MsgManager::msgString2Id(std::string_view text) {
    return sInitDone ? catalogue().msgString2Id(text) : 0;
}

std::string_view MsgManager::msgId2String(int id) {
    // Works without the flag; the first call builds the catalogue if necessary.
    return catalogue().msgId2String(id);
}

const runtime::CommandCatalogue* MsgManager::getCatalogue() {
    return sInitDone ? &catalogue() : nullptr;
}

}  // namespace kov
