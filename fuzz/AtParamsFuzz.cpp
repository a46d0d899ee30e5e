// The parameters of an AT command line as the modem service's handlers and the log client read them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rvx/at_param.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The interpreter hands the handlers a terminated line that ends in a carriage return.
    const std::string line = std::string(reinterpret_cast<const char*>(data), size) + "\r";
    uint8_t count = 0;
    sc_atiext_parse_param_number(line.c_str(), &count);
    int32_t number = 0;
    sc_atiext_parse_int(line.c_str(), &number);
    char text[32];
    char quoted[17];
    uint32_t hex = 0;
    uint32_t wide = 0;
    uint16_t word = 0;
    uint8_t byte = 0;
    const char* cursor = line.c_str();
    sc_atiext_parse(&cursor, "UDSHLV", &byte, sizeof(text), text, size_t{16}, quoted, &hex, &wide, &word);
    cursor = line.c_str();
    sc_atiext_parse(&cursor, "SIJ", size_t{16}, quoted, &byte, &word);
    return 0;
}
