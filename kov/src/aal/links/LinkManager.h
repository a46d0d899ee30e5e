#pragma once
// LinkManager: owns every link. addLink() creates, opens and starts the link of an attribute and registers its
// observer; removeLink() undoes that; write() queues a frame on the link toward the next hop of a target, found by
// the own component's forwarding rule.
//
// addLink() and removeLink() run on the main thread and on Binder threads and hold mLinksLock throughout; write()
// runs on every routing thread and holds it only for the lookup and the copy into the link's write buffer. Lock
// order: mLinksLock before mLock and before a link's own locks.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <runtime/Singleton.h>

#include "aal/links/LinkBase.h"

namespace kov {

class LinkManager : public runtime::Singleton<LinkManager> {
    friend runtime::Singleton<LinkManager>;

public:
    ~LinkManager();

    void getSupportedLinks(std::vector<LinkAttribute*>& out) const { out = mLinkAttrs; }
    /// 0; -2 bad attribute; -5 the peer has a link of this data type; -1 the link could not be made or started.
    int addLink(LinkAttribute* attr, LinkObserver* observer);
    /// 0; -2 bad attribute; -6 no such link; -4 a null link; the link's code when it cannot be stopped.
    int removeLink(LinkAttribute* attr, LinkObserver* observer);
    /// Queues `len` bytes on the link toward the next hop of `target`. 0; -2 bad arguments; -6 no link toward
    /// the hop; the link's code (-3 for a full write buffer).
    int write(const Component& target, LinkAttribute::LinkDataType type, const char* data, unsigned len);
    /// True when a link of `type` leads to `peer` itself (or to a component equal to it).
    bool hasLinkTo(const Component& peer, LinkAttribute::LinkDataType type);
    LinkAttribute::LinkId getNextAvailableLinkId();

private:
    struct Entry {
        const Component* peer;
        std::unique_ptr<LinkBase> link;
    };
    using Table = std::map<Component::UniqueId, Entry>;

    LinkManager();
    bool init() { return mInitDone; }
    int loadSettings();
    /// The entry of the link toward `hop`: by its unique id, else a link whose peer equals it, so that equal
    /// components (a configured one and one made up by a lookup or a Binder client) lead to the same link.
    static Entry* find(Table& table, const Component& hop);
    std::unique_ptr<LinkBase> createLink(LinkAttribute* attr, LinkObserver* observer);

    std::mutex mLock;
    LinkAttribute::LinkId mNextAvailableLinkId = 1;
    std::vector<LinkAttribute*> mLinkAttrs;
    Table mLinks[LinkAttribute::LINK_DATA_TYPE_MAX];
    std::mutex mLinksLock;
    bool mInitDone = false;
};

}  // namespace kov
