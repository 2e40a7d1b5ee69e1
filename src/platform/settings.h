#pragma once
// The program's few settings, in one place. Each has a built-in default; the maker's web
// site address may be overridden through the environment variable ZORVIK_MAKER_SITE
// (tests point it at a server on loopback). There is no configuration file.
#include <cstdint>
#include <string>

namespace zorvik::platform {

struct Settings {
    std::string makerSite;     // scheme and host, e.g. "http://www.example.com"
    std::string makerLine;     // the line naming the maker in the About box (GBK)
    std::string contactEmail;  // the maker's contact details in the About box (GBK)
    std::string contactSite;
    std::string contactIm;
    std::string contactPhone;
    std::uint8_t fileKey;  // XOR key of every scrambled file
    std::uint8_t adKey;    // XOR key of the advertisement image, distinct from fileKey
};

// The settings in force; read once, then fixed for the life of the process.
const Settings& settings();

}  // namespace zorvik::platform
