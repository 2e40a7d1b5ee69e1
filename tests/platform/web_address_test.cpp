// Which texts the program hands to the system as web addresses, and in which form.
#include <gtest/gtest.h>

#include <string>

#include "platform/gbk.h"
#include "platform/url_opener.h"

namespace zorvik::platform {
namespace {

struct AddressCase {
    const char* text;
    const char* handedOn;  // "" for nothing
};

const AddressCase kCases[] = {
    // Allowed schemes, in any case, are kept as written.
    {"http://www.example.com/a b", "http://www.example.com/a b"},
    {"https://example.org/x?y=1", "https://example.org/x?y=1"},
    {"HTTP://WWW.EXAMPLE.COM", "HTTP://WWW.EXAMPLE.COM"},
    {"Https://example.org", "Https://example.org"},
    {"ftp://ftp.example.com/pub", "ftp://ftp.example.com/pub"},
    {"mailto:sales@example.com", "mailto:sales@example.com"},
    {"MAILTO:sales@example.com", "MAILTO:sales@example.com"},
    {"news:comp.lang.c", "news:comp.lang.c"},
    // No scheme: a web address.
    {"www.example.com", "http://www.example.com"},
    {"  www.example.com\t", "http://www.example.com"},
    {"example.com/path:with:colons", "http://example.com/path:with:colons"},
    {"//www.example.com",
     "http://"
     "//www.example.com"},
    {"1www.example.com:x", "http://1www.example.com:x"},  // a scheme starts with a letter
    // A host name with a dot and a port is an address without a scheme.
    {"www.example.net:8080/shop", "http://www.example.net:8080/shop"},
    {"www.example.net:8080", "http://www.example.net:8080"},
    {"shop.example.net:80?q=1", "http://shop.example.net:80?q=1"},
    // Any other scheme, in any case, is refused.
    {"file:///etc/passwd", ""},
    {"FILE:/etc/passwd", ""},
    {"File:/etc/passwd", ""},
    {"  file:/etc/passwd", ""},
    {"javascript:alert(1)", ""},
    {"JavaScript:alert(1)", ""},
    {"data:text/html,<script>", ""},
    {"smb://server/share", ""},
    {"x-scheme-handler+a.b-c:whatever", ""},
    {"file:80", ""},              // no dot: a scheme, not a host
    {"www.example.net:80x", ""},  // not a port
    {"www.example.net:", ""},     // nothing after the colon
    // Nothing to open.
    {"", ""},
    {"   ", ""},
};

TEST(WebAddressTest, OnlyWebAddressesAreHandedOn) {
    for (const AddressCase& c : kCases)
        EXPECT_EQ(webAddressToOpen(c.text), std::string(c.handedOn))
            << "text: \"" << c.text << "\"";
}

TEST(WebAddressTest, ChineseTextAfterAnAllowedSchemeIsKeptByteForByte) {
    const std::string gbk = toGbk("http://www.example.com/公司");
    EXPECT_EQ(webAddressToOpen(gbk), gbk);
    // A scheme never holds a GBK character: this is a text without a scheme.
    const std::string name = toGbk("公司:8080");
    EXPECT_EQ(webAddressToOpen(name), "http://" + name);
}

}  // namespace
}  // namespace zorvik::platform
