// The configuration readers' helpers.

#include <gtest/gtest.h>

#include <string>

#include "common/FileIo.h"
#include "runtime/Xml.h"

namespace runtime::test {
namespace {

TEST(Xml, LoadsAndReadsElementsAndAttributes) {
    const std::string path = "/tmp/settings.xml";
    ASSERT_EQ(common::replaceFile(path,
                                  std::string("<kov><LogFile>/data/kov.log</LogFile><Empty/>"
                                              "<Component Name=\"x\" Id=\"242abc\"/></kov>"),
                                  0644),
              0);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(xml::load(doc, path.c_str()), 0);
    const tinyxml2::XMLElement* root = doc.FirstChildElement("kov");
    EXPECT_EQ(xml::text(root->FirstChildElement("LogFile")), "/data/kov.log");
    EXPECT_EQ(xml::text(root->FirstChildElement("Empty")), "");
    EXPECT_EQ(xml::text(root->FirstChildElement("Missing")), "");
    const tinyxml2::XMLElement* component = root->FirstChildElement("Component");
    EXPECT_STREQ(xml::attribute(component, "Name"), "x");
    EXPECT_EQ(xml::attribute(component, "Port"), nullptr);
    EXPECT_EQ(xml::numberOrZero(xml::attribute(component, "Id")), 242);

    tinyxml2::XMLDocument broken;
    ASSERT_EQ(common::replaceFile(path, std::string("<kov><LogFile></kov>"), 0644), 0);
    int error = 0;
    EXPECT_EQ(xml::load(broken, path.c_str(), &error), -1);
    EXPECT_NE(error, 0);
    EXPECT_EQ(xml::load(broken, "/tmp/none.xml"), -1);
}

TEST(Xml, NumbersAndBoundedText) {
    int value = 7;
    EXPECT_TRUE(xml::leadingNumber(" -12x", &value));
    EXPECT_EQ(value, -12);
    EXPECT_FALSE(xml::leadingNumber("default", &value));
    EXPECT_FALSE(xml::leadingNumber("", &value));
    EXPECT_FALSE(xml::leadingNumber("99999999999", &value));
    EXPECT_EQ(xml::numberOrZero("null"), 0);
    char ip[16];
    xml::copyText(ip, "192.168.100.200.extra");
    EXPECT_STREQ(ip, "192.168.100.200");
}

}  // namespace
}  // namespace runtime::test
