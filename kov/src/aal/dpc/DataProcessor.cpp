#include "aal/dpc/DataProcessor.h"

#include <runtime/Log.h>

#include "aal/dpc/DataReceiverMaster.h"
#include "aal/links/LinkManager.h"
#include "aal/setting/Settings.h"

namespace kov {
namespace {

bool validType(const LinkAttribute* attr) {
    return attr && (attr->getLinkDataType() == LinkAttribute::LINK_DATA_TYPE_CTRL ||
                    attr->getLinkDataType() == LinkAttribute::LINK_DATA_TYPE_STRM);
}

}  // namespace

std::unique_ptr<DataReceiver> DataProcessor::createReceiver(int channel) {
    const Component& own = Component::getCurComponent();
    if (own == Component::defaultMaster()) {
        return std::make_unique<DataReceiverMaster>(channel);
    }
    if (own == Component::defaultSlave()) {
        return std::make_unique<DataReceiverSlave>(channel);
    }
    return std::make_unique<DataReceiver>(channel);
}

DataProcessor::DataProcessor() : mSettingsObserver(std::make_unique<SettingsObserver>(this)) {
    LinkManager* links = LinkManager::getInstance();
    if (!links) {
        return;
    }
    std::vector<LinkAttribute*> attrs;
    links->getSupportedLinks(attrs);
    for (LinkAttribute* attr : attrs) {
        int ret = bindDataReceiver(attr);
        if (ret != 0) {
            LOGW("Failed to call bindDataReceiver! ret:0x%x", static_cast<unsigned>(ret));
        }
    }
    mInitDone = true;
    LOGV("Construct DataProcessor done!");
}

bool DataProcessor::init() {
    if (!mInitDone) {
        return false;
    }
    if (Settings* settings = Settings::getInstance()) {
        settings->registerObserver(mSettingsObserver.get());
    }
    return true;
}

DataProcessor::~DataProcessor() {
    if (Settings* settings = Settings::getInstance()) {
        settings->unregisterObserver(mSettingsObserver.get());
    }
    if (LinkManager* links = LinkManager::getInstance()) {
        std::vector<LinkAttribute*> attrs;
        links->getSupportedLinks(attrs);
        for (LinkAttribute* attr : attrs) {
            int ret = unbindDataReceiver(attr);
            if (ret != 0) {
                LOGW("Failed to call unbindDataReceiver! ret:0x%x", static_cast<unsigned>(ret));
            }
        }
        LOGV("Destruct DataProcessor done!");
    }
}

int DataProcessor::bindDataReceiver(LinkAttribute* attr) {
    if (!validType(attr)) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    auto& receivers = mDataReceivers[attr->getLinkDataType()];
    const Component& peer = attr->getComponent();
    if (receivers.contains(peer.getUniqueId())) {
        LOGW("DataReceiver for LinkDataType (%d) of Component (%s) existed!", attr->getLinkDataType(),
             peer.getFullName());
        return -5;
    }
    LinkManager* links = LinkManager::getInstance();
    if (!links) {
        LOGW("Failed to get a LinkManager instance!");
        return -11;
    }
    int channel = INVALID_CHANNEL;
    if (attr->getDataProtocol() == LinkAttribute::DATA_PROTOCOL_MAVLINK) {
        channel = applyChannel();
        if (channel == INVALID_CHANNEL) {
            LOGW("Failed to alloc a data processing channel!");
            return -11;
        }
    }
    std::unique_ptr<DataReceiver> receiver = createReceiver(channel);
    int ret = links->addLink(attr, receiver.get());
    if (ret != 0) {
        LOGW("Failed to call addLink! ret:0x%x", static_cast<unsigned>(ret));
        receiver.reset();
        releaseChannel(channel);
        return ret;
    }
    receivers.emplace(peer.getUniqueId(), std::move(receiver));
    return 0;
}

int DataProcessor::unbindDataReceiver(LinkAttribute* attr) {
    if (!validType(attr)) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    LinkManager* links = LinkManager::getInstance();
    if (!links) {
        LOGW("Failed to get a LinkManager instance!");
        return -11;
    }
    auto& receivers = mDataReceivers[attr->getLinkDataType()];
    auto found = receivers.find(attr->getComponent().getUniqueId());
    if (found == receivers.end()) {
        LOGW("DataReceiver for LinkDataType (%d) of Component (%s) not existed!", attr->getLinkDataType(),
             attr->getComponent().getFullName());
        return -6;
    }
    if (!found->second) {
        return -4;
    }
    // The link manager stops the link calling the receiver, then the receiver's loops, then frees the link and
    // its read buffer; the receiver itself goes last.
    int ret = links->removeLink(attr, found->second.get());
    if (ret != 0) {
        LOGW("Failed to call removeLink! ret:0x%x", static_cast<unsigned>(ret));
        return ret;
    }
    releaseChannel(found->second->getChannel());
    receivers.erase(found);
    return 0;
}

int DataProcessor::applyChannel() {
    std::lock_guard lock(mChannelPoolMutex);
    for (int i = 0; i < MAX_CHANNELS_NUM; ++i) {
        if (mChannelPool[static_cast<size_t>(i)] == CHANNEL_UNUSED) {
            mChannelPool[static_cast<size_t>(i)] = CHANNEL_USED;
            return i;
        }
    }
    return INVALID_CHANNEL;
}

void DataProcessor::releaseChannel(int channel) {
    if (channel < 0 || channel >= MAX_CHANNELS_NUM) {
        return;
    }
    std::lock_guard lock(mChannelPoolMutex);
    mChannelPool[static_cast<size_t>(channel)] = CHANNEL_UNUSED;
}

}  // namespace kov
