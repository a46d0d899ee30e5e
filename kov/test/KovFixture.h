#pragma once
// Brings the daemon's registry (and, when asked, its managers) up from configuration text written to files of
// the test's own, and down again in the daemon's order.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "aal/dpc/Component.h"
#include "aal/dpc/DataProcessor.h"
#include "aal/links/LinkManager.h"
#include "aal/msg/MsgManager.h"
#include "aal/security/SecurityManager.h"
#include "aal/setting/Settings.h"

namespace kov::test {

inline std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = "/tmp/" + name;
    std::ofstream(path) << text;
    return path;
}

inline const char* kSwConfig = "<kov><LogFile>/tmp/kov.log</LogFile><RecordFile>/tmp/kov.rec</RecordFile></kov>";

class KovFixture : public ::testing::Test {
protected:
    /// Loads the registry for `role` with this link configuration; false when a step failed.
    bool bringUp(Settings::Role role, const std::string& linkConfig, bool managers = false,
                 const std::string& swConfig = kSwConfig) {
        mSwPath = writeFile("kov_sw_config.xml", swConfig);
        mLinkPath = writeFile("kov_link_config.xml", linkConfig);
        if (!Settings::initialize(mSwPath.c_str(), mLinkPath.c_str())) {
            return false;
        }
        Settings::ComponentRole = role;
        if (Component::initialize() != 0) {
            return false;
        }
        if (managers) {
            return SecurityManager::initialize() && MsgManager::initialize() == 0 && LinkManager::initialize() &&
                   DataProcessor::initialize();
        }
        return true;
    }

    void TearDown() override {
        DataProcessor::deinitialize();
        LinkManager::deinitialize();
        MsgManager::deinitialize();
        SecurityManager::deinitialize();
        Component::deinitialize();
        Settings::deinitialize();
        Settings::ComponentRole = Settings::COMPONENT_MASTER;
    }

    std::string mSwPath;
    std::string mLinkPath;
};

}  // namespace kov::test
