#include "aal/links/LinkManager.h"

#include <runtime/Log.h>

#include "aal/links/UARTLink.h"
#include "aal/links/UDPLink.h"
#include "aal/service/BinderLink.h"
#include "aal/setting/Settings.h"

namespace kov {
namespace {

bool validType(LinkAttribute::LinkDataType type) {
    return type == LinkAttribute::LINK_DATA_TYPE_CTRL || type == LinkAttribute::LINK_DATA_TYPE_STRM;
}

const char* className(LinkAttribute::LinkType type) {
    switch (type) {
        case LinkAttribute::LINK_TYPE_UDP:
            return "UDPLink";
        case LinkAttribute::LINK_TYPE_UART:
            return "UARTLink";
        default:
            return "BinderLink";
    }
}

}  // namespace

LinkManager::LinkManager() {
    int ret = loadSettings();
    if (ret != 0) {
        LOGW("Failed to call loadSettings! ret:0x%x", static_cast<unsigned>(ret));
        return;
    }
    mInitDone = true;
    LOGV("Construct LinkManager done!");
}

LinkManager::~LinkManager() {
    mLinkAttrs.clear();
    std::lock_guard lock(mLinksLock);
    for (Table& table : mLinks) {
        for (auto& [key, entry] : table) {
            entry.link->setState(LinkAttribute::LINK_STATE_INACTIVE);
            entry.link->close();
        }
        table.clear();
    }
    LOGV("Destruct LinkManager done!");
}

int LinkManager::loadSettings() {
    Settings* settings = Settings::getInstance();
    if (!settings) {
        return -4;
    }
    settings->getSupportedLinks(mLinkAttrs);
    return 0;
}

LinkAttribute::LinkId LinkManager::getNextAvailableLinkId() {
    std::lock_guard lock(mLock);
    return mNextAvailableLinkId++;
}

std::unique_ptr<LinkBase> LinkManager::createLink(LinkAttribute* attr, LinkObserver* observer) {
    std::unique_ptr<LinkBase> link;
    switch (attr->getLinkType()) {
        case LinkAttribute::LINK_TYPE_UDP:
            link = std::make_unique<UDPLink>();
            break;
        case LinkAttribute::LINK_TYPE_UART:
            link = std::make_unique<UARTLink>();
            break;
        case LinkAttribute::LINK_TYPE_BINDER:
            link = std::make_unique<BinderLink>();
            break;
        default:
            return nullptr;
    }
    const char* name = className(attr->getLinkType());
    int ret = link->init();
    if (ret != 0) {
        LOGW("Failed to call %s::init! ret:0x%x", name, static_cast<unsigned>(ret));
        return nullptr;
    }
    ret = link->open(attr);
    if (ret != 0) {
        LOGW("Failed to call %s::open! ret:0x%x", name, static_cast<unsigned>(ret));
        return nullptr;
    }
    if (observer) {
        ret = link->registerObserver(observer);
        if (ret != 0) {
            LOGW("Failed to call %s::registerObserver! ret:0x%x", name, static_cast<unsigned>(ret));
            link->close();
            return nullptr;
        }
    }
    ret = link->setState(LinkAttribute::LINK_STATE_ACTIVE);
    if (ret != 0) {
        LOGW("Failed to call %s::setState (active)! ret:0x%x", name, static_cast<unsigned>(ret));
        if (observer) {
            link->unregisterObserver(observer);
        }
        link->close();
        return nullptr;
    }
    attr->setLinkState(LinkAttribute::LINK_STATE_ACTIVE);
    return link;
}

int LinkManager::addLink(LinkAttribute* attr, LinkObserver* observer) {
    if (!attr || !validType(attr->getLinkDataType())) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    std::lock_guard lock(mLinksLock);
    Table& table = mLinks[attr->getLinkDataType()];
    const Component& peer = attr->getComponent();
    if (table.contains(peer.getUniqueId())) {
        LOGW("Link for LinkDataType (%d) of Component (%s) existed!", attr->getLinkDataType(), peer.getFullName());
        return -5;
    }
    // The observer learns its link before the link can call it. Ids are taken only here, under mLinksLock, so
    // the next one is known in advance; a failed add takes none.
    if (observer) {
        LinkAttribute copy = *attr;
        {
            std::lock_guard idLock(mLock);
            copy.setLinkId(mNextAvailableLinkId);
        }
        copy.setLinkState(LinkAttribute::LINK_STATE_ACTIVE);
        observer->attachLinkAttr(&copy);
    }
    std::unique_ptr<LinkBase> link = createLink(attr, observer);
    if (!link) {
        LOGW("Failed to add a link: %d", attr->getLinkType());
        return -1;
    }
    attr->setLinkId(getNextAvailableLinkId());
    table.emplace(peer.getUniqueId(), Entry{&peer, std::move(link)});
    return 0;
}

int LinkManager::removeLink(LinkAttribute* attr, LinkObserver* observer) {
    if (!attr || !validType(attr->getLinkDataType())) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    std::unique_ptr<LinkBase> removed;
    {
        std::lock_guard lock(mLinksLock);
        Table& table = mLinks[attr->getLinkDataType()];
        auto found = table.find(attr->getComponent().getUniqueId());
        if (found == table.end()) {
            LOGW("Link for LinkDataType (%d) of Component (%s) not existed!", attr->getLinkDataType(),
                 attr->getComponent().getFullName());
            return -6;
        }
        LinkBase* link = found->second.link.get();
        if (!link) {
            return -4;
        }
        int ret = link->setState(LinkAttribute::LINK_STATE_INACTIVE);
        if (ret != 0) {
            LOGW("Failed to call LinkBase::setState (inactive)! ret:0x%x", static_cast<unsigned>(ret));
            return ret;
        }
        attr->setLinkState(LinkAttribute::LINK_STATE_INACTIVE);
        if (observer) {
            ret = link->unregisterObserver(observer);
            if (ret != 0) {
                LOGW("Failed to call LinkBase::unregisterObserver! ret:0x%x", static_cast<unsigned>(ret));
                return ret;
            }
        }
        ret = link->close();
        if (ret != 0) {
            LOGW("Failed to call LinkBase::close! ret:0x%x", static_cast<unsigned>(ret));
            return ret;
        }
        attr->setLinkId(LinkAttribute::LINKID_UNALLOC);
        removed = std::move(found->second.link);
        table.erase(found);
    }
    // Outside the table lock: the observer's threads may be waiting for it to route a frame. They end before
    // the link's buffers, which they read, go.
    if (observer) {
        observer->stopReceiving();
    }
    removed.reset();
    return 0;
}

LinkManager::Entry* LinkManager::find(Table& table, const Component& hop) {
    auto found = table.find(hop.getUniqueId());
    if (found != table.end()) {
        return &found->second;
    }
    for (auto& [key, entry] : table) {
        if (*entry.peer == hop) {
            return &entry;
        }
    }
    return nullptr;
}

int LinkManager::write(const Component& target, LinkAttribute::LinkDataType type, const char* data, unsigned len) {
    const Component& hop = Component::getFwdComponent(target);
    if (!validType(type) || !data || len == 0) {
        LOGW("Invalid input parameters!");
        return -2;
    }
    std::lock_guard lock(mLinksLock);
    Entry* entry = find(mLinks[type], hop);
    if (!entry) {
        LOGW("Link for LinkDataType (%d) of Component (%s) not found!", type, hop.getFullName());
        return -6;
    }
    int ret = entry->link->write(data, len);
    if (ret != 0 && ret != -3) {
        LOGW("Failed to call write! ret:0x%x", static_cast<unsigned>(ret));
    }
    return ret;
}

bool LinkManager::hasLinkTo(const Component& peer, LinkAttribute::LinkDataType type) {
    if (!validType(type)) {
        return false;
    }
    std::lock_guard lock(mLinksLock);
    return find(mLinks[type], peer) != nullptr;
}

}  // namespace kov
