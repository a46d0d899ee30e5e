#include "RegEditor.h"

#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/FileIo.h"
#include "tolva/ureg.h"

namespace reg_editor {

namespace {

constexpr size_t kLineMax = 100;
constexpr uint32_t kSkip = 7;  ///< a GPIO answer that leaves its setting as it is
constexpr const char* kGpioRoot = "/sys/class/gpio";
constexpr const char* kGpioNote =
    "NOTE:Please take the spec as reference, the value below just follow the common rules";

struct BankInfo {
    unsigned long read;
    unsigned long write;
    const char* name;  ///< printed before "reg"
    int digits;        ///< hex digits of address and value
    uint64_t step;     ///< of a batch
};

const BankInfo& info(int bank) {
    static const BankInfo banks[] = {
        {tolva::kUregReadReg, tolva::kUregWriteReg, "", 8, 4},
        {tolva::kUregReadPmic, tolva::kUregWritePmic, "PMIC ", 2, 1},
        {tolva::kUregReadCodec, tolva::kUregWriteCodec, "CODEC ", 2, 1},
    };
    return banks[bank];
}

/// The I2C width flags: 16 bits, or 8 for any other answer.
uint32_t widthFlags(uint32_t addrBits, uint32_t valueBits) {
    return (addrBits == 16 ? tolva::kI2cAddr16 : tolva::kI2cAddr8) |
           (valueBits == 16 ? tolva::kI2cValue16 : tolva::kI2cValue8);
}

const char* enabled(uint32_t on) {
    return on != 0 ? "enable" : "disable";
}

}  // namespace

std::optional<uint32_t> RegEditor::readNumber(const char* prompt, bool hex) {
    fputs(prompt, mOut);
    fflush(mOut);
    char line[kLineMax + 2];
    if (fgets(line, sizeof line, mIn) == nullptr) {
        mEnd = true;
        return std::nullopt;
    }
    // The rest of a long line is dropped with it.
    if (strchr(line, '\n') == nullptr) {
        int c;
        while ((c = fgetc(mIn)) != EOF && c != '\n') {
        }
    }
    char* start = line;
    while (*start == ' ' || *start == '\t') {
        ++start;
    }
    char* end = nullptr;
    errno = 0;
    const long long value = hex ? static_cast<long long>(strtoull(start, &end, 16)) : strtoll(start, &end, 10);
    if (end == start || errno == ERANGE || value < INT32_MIN || value > static_cast<long long>(UINT32_MAX)) {
        if (!mUnparsed) {
            line[strcspn(line, "\r\n")] = '\0';
            mUnparsed = line;
        }
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool RegEditor::abandon(const char* why) {
    if (mEnd) {
        return true;
    }
    if (why == nullptr && !mUnparsed) {
        return false;
    }
    if (why != nullptr) {
        fprintf(mOut, "%s\n", why);
    } else {
        fprintf(mOut, "number not understood: \"%s\"\n", mUnparsed->c_str());
    }
    fprintf(mOut, "nothing written\n");
    mUnparsed.reset();
    // Answers typed or piped ahead were meant for this item: read as menu choices they would run other items,
    // writes included. A person's typed-ahead lines are dropped; a pipe cannot say where the item's answers end,
    // so the rest of it is not run.
    if (isatty(fileno(mIn))) {
        __fpurge(mIn);
        tcflush(fileno(mIn), TCIFLUSH);
    } else {
        fprintf(mOut, "the rest of the input is not run\n");
        mEnd = true;
    }
    return true;
}

bool RegEditor::ioctlRecord(unsigned long request, void* record) {
    int r;
    do {
        r = ioctl(mFd, request, record);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        driverError();
        return false;
    }
    return true;
}

void RegEditor::driverError() {
    fprintf(mErr, "error %d, %s\n", errno, strerror(errno));
}

int RegEditor::run() {
    while (!mEnd) {
        fprintf(mOut,
                "*** Marivold Register editor tools ***\n0: Exit\n1: Read Normal Register\n"
                "2: Read Normal Register in batch\n3: Write Normal Register\n4: Normal Register set bit\n"
                "5: Normal Register clear bit\n6: Read PMIC Register\n7: Write PMIC Register\n"
                "8: Read PMIC Register in batch\n9: Read CODEC Register\n10: Write CODEC Register\n"
                "11: Read CODEC Register in batch\n12: Read I2C\n13: Write I2C\n14: Read I2C in batch\n"
                "15: Read GPIO Status\n16: Read GPIO Status batch\n17: Write GPIO Status\n");
        const auto choice = readNumber("Please select test case: ", false);
        mUnparsed.reset();
        if (mEnd) {
            break;
        }
        if (choice && *choice == 0) {
            break;
        }
        if (!choice || *choice > 17) {
            fprintf(mOut, "Invalid input !\n");
            continue;
        }
        item(static_cast<int>(*choice));
    }
    fflush(mOut);
    return 0;
}

void RegEditor::item(int choice) {
    mUnparsed.reset();
    switch (choice) {
        case 1:
            return readRegister(Bank::Normal);
        case 2:
            return readBatch(Bank::Normal);
        case 3:
            return writeRegister(Bank::Normal);
        case 4:
            return changeBit(true);
        case 5:
            return changeBit(false);
        case 6:
            return readRegister(Bank::Pmic);
        case 7:
            return writeRegister(Bank::Pmic);
        case 8:
            return readBatch(Bank::Pmic);
        case 9:
            return readRegister(Bank::Codec);
        case 10:
            return writeRegister(Bank::Codec);
        case 11:
            return readBatch(Bank::Codec);
        case 12:
            return readI2c(false);
        case 13:
            return writeI2c();
        case 14:
            return readI2c(true);
        case 15:
            return gpioStatusItem();
        case 16:
            return gpioBatch();
        default:
            return gpioWrite();
    }
}

void RegEditor::readRegister(Bank bank) {
    const BankInfo& b = info(static_cast<int>(bank));
    tolva::UregRegister reg{};
    // An address that does not parse reads register 0, as the fresh record holds.
    reg.addr = readNumber("reg address in hex : ", true).value_or(0);
    if (mEnd || !ioctlRecord(b.read, &reg)) {
        return;
    }
    fprintf(mOut, "%sreg 0x%.*x = 0x%.*x\n", b.name, b.digits, reg.addr, b.digits, reg.value);
}

void RegEditor::readBatch(Bank bank) {
    const BankInfo& b = info(static_cast<int>(bank));
    uint64_t start = readNumber("reg start address in hex : ", true).value_or(0);
    const uint64_t stop = readNumber("reg stop address in hex : ", true).value_or(0);
    if (mEnd) {
        return;
    }
    if (bank == Bank::Normal) {
        start &= ~uint64_t{3};
    }
    fprintf(mOut, "\n --- beign ---\n");
    // Counted wider than an address, so a batch up to the last register ends there.
    for (uint64_t addr = start; addr <= stop; addr += b.step) {
        tolva::UregRegister reg{static_cast<uint32_t>(addr), 0, 0};
        if (!ioctlRecord(b.read, &reg)) {
            return;
        }
        fprintf(mOut, "0x%.*x = 0x%.*x\n", b.digits, reg.addr, b.digits, reg.value);
    }
    fprintf(mOut, " --- end ---\n");
}

void RegEditor::writeRegister(Bank bank) {
    const BankInfo& b = info(static_cast<int>(bank));
    // A write goes to hardware: never to an address or with a value that was not understood.
    const auto addr = readNumber("reg address in hex : ", true);
    const auto value = readNumber("Please input reg value in hex : ", true);
    if (abandon()) {
        return;
    }
    tolva::UregRegister reg{*addr, 0, *value};
    if (!ioctlRecord(b.write, &reg)) {
        return;
    }
    reg = {*addr, 0, 0};
    if (!ioctlRecord(b.read, &reg)) {
        return;
    }
    fprintf(mOut, "%sreg 0x%.*x = 0x%.*x\n", b.name, b.digits, reg.addr, b.digits, reg.value);
}

void RegEditor::changeBit(bool set) {
    const auto addr = readNumber("reg address in hex : ", true);
    const auto bit = readNumber(set ? "Please input bit to set:" : "Please input bit to clear:", false);
    if (abandon()) {
        return;
    }
    tolva::UregRegister reg{*addr, 0, 0};
    if (!ioctlRecord(tolva::kUregReadReg, &reg)) {
        return;
    }
    fprintf(mOut, "before: reg 0x%.8x = 0x%.8x\n", reg.addr, reg.value);
    const uint32_t low = *bit & 0xFF;
    const uint32_t mask = low < 32 ? uint32_t{1} << low : 0;
    reg.value = set ? (reg.value | mask) : (reg.value & ~mask);
    if (!ioctlRecord(tolva::kUregWriteReg, &reg)) {
        return;
    }
    reg = {*addr, 0, 0};
    if (!ioctlRecord(tolva::kUregReadReg, &reg)) {
        return;
    }
    fprintf(mOut, "after: reg 0x%.8x = 0x%.8x\n", reg.addr, reg.value);
}

void RegEditor::readI2c(bool batch) {
    tolva::UregI2c i2c{};
    i2c.adapter_nr = readNumber("i2c index (0, 1, 2 ...) : ", false).value_or(0);
    i2c.device_addr = readNumber("slave device address in hex: ", true).value_or(0);
    const uint32_t addrBits = readNumber("device register address width in bit (8, 16, 24, 32) : ", false).value_or(0);
    uint64_t first = 0;
    uint64_t last = 0;
    if (batch) {
        first = readNumber("device register address start in hex: ", true).value_or(0);
        last = readNumber("device register address end in hex: ", true).value_or(0);
    } else {
        first = last = readNumber("device register address in hex: ", true).value_or(0);
    }
    const uint32_t valueBits = readNumber("device register value width in bit (8, 16, 24, 32) : ", false).value_or(0);
    if (mEnd) {
        return;
    }
    i2c.flag = widthFlags(addrBits, valueBits);
    if (batch) {
        fprintf(mOut, "\n --- beign ---\n");
    }
    for (uint64_t addr = first; addr <= last; ++addr) {
        i2c.addr = static_cast<uint32_t>(addr);
        i2c.val = 0;
        if (!batch) {
            fprintf(mOut, "i2c.adapter_nr=%d, i2c.device_addr=0x%x, i2c.addr=0x%x, i2c.val=0x%x, i2c.flag=0x%x. \n",
                    i2c.adapter_nr, i2c.device_addr, i2c.addr, i2c.val, i2c.flag);
        }
        if (!ioctlRecord(tolva::kUregReadI2c, &i2c)) {
            return;
        }
        fprintf(mOut, "I2C_%d: device(0x%.4x) reg 0x%.8x = 0x%.8x \n", i2c.adapter_nr, i2c.device_addr, i2c.addr,
                i2c.val);
    }
    if (batch) {
        fprintf(mOut, " --- end ---\n");
    }
}

void RegEditor::writeI2c() {
    const auto bus = readNumber("i2c index (0, 1, 2 ...) : ", false);
    const auto device = readNumber("slave device address in hex: ", true);
    const auto addrBits = readNumber("device register address width in bit (8, 16, 24, 32) : ", false);
    const auto addr = readNumber("device register address in hex: ", true);
    const auto valueBits = readNumber("device register value width in bit (8, 16, 24, 32) : ", false);
    const auto value = readNumber("device register value in hex: ", true);
    if (abandon()) {
        return;
    }
    tolva::UregI2c i2c{*bus, *device, *addr, *value, widthFlags(*addrBits, *valueBits)};
    fprintf(mOut, "i2c.adapter_nr=%d, i2c.device_addr=0x%x, i2c.addr=0x%x, i2c.val=0x%x, i2c.flag=0x%x. \n",
            i2c.adapter_nr, i2c.device_addr, i2c.addr, i2c.val, i2c.flag);
    if (!ioctlRecord(tolva::kUregWriteI2c, &i2c)) {
        return;
    }
    i2c.val = 0;
    if (!ioctlRecord(tolva::kUregReadI2c, &i2c)) {
        return;
    }
    fprintf(mOut, "I2C_%d: device(0x%.4x) reg 0x%.8x = 0x%.8x \n", i2c.adapter_nr, i2c.device_addr, i2c.addr, i2c.val);
}

void RegEditor::printFile(const std::string& path) {
    std::string text;
    if (const int r = common::readFile(path, text); r != 0) {
        fprintf(mErr, "error %d, %s\n", -r, strerror(-r));
        return;
    }
    fputs(text.c_str(), mOut);
}

void RegEditor::writeFile(const std::string& path, const std::string& text) {
    if (const int r = common::writeSysfs(path, text); r != 0) {
        fprintf(mErr, "error %d, %s\n", -r, strerror(-r));
    }
}

bool RegEditor::gpioStatus(uint32_t id, bool single) {
    tolva::UregGpio gpio{};
    gpio.id = id;
    if (!ioctlRecord(tolva::kUregReadGpio, &gpio)) {
        if (single) {
            fprintf(mOut, "error\n: ");
        }
        return false;
    }
    fprintf(mOut, "0 = MUX, 2 = GPIO, 1,3 = Reserve\n");
    fprintf(mOut, "num %d,MUX value = %d\n", gpio.id, gpio.mux);
    fprintf(mOut, "pull_down: %s\n", enabled(gpio.pull_down));
    fprintf(mOut, "pull_up: %s\n", enabled(gpio.pull_up));
    const std::string pin = std::string(kGpioRoot) + "/gpio" + std::to_string(id);
    writeFile(std::string(kGpioRoot) + "/export", std::to_string(id));
    printFile(pin + "/direction");
    printFile(pin + "/value");
    writeFile(std::string(kGpioRoot) + "/unexport", std::to_string(id));
    return true;
}

void RegEditor::gpioStatusItem() {
    fprintf(mOut, "%s\n", kGpioNote);
    const uint32_t id = readNumber("Input ID in dec: ", false).value_or(0);
    if (!mEnd) {
        gpioStatus(id, true);
    }
}

void RegEditor::gpioBatch() {
    fprintf(mOut, "%s\n", kGpioNote);
    const uint64_t id = readNumber("Input ID in dec: ", false).value_or(0);
    const uint64_t count = readNumber("Input cnt in dec : ", false).value_or(0);
    if (mEnd) {
        return;
    }
    if (id > 255 || id + count > tolva::kGpioPins) {
        fprintf(mOut, "Please input the valid ID and cnt value!\n");
        return;
    }
    fprintf(mOut, "\n --- beign ---\n");
    for (uint64_t pin = id; pin < id + count; ++pin) {
        if (!gpioStatus(static_cast<uint32_t>(pin), false)) {
            return;  // a failed read ends the batch
        }
    }
    fprintf(mOut, " --- end ---\n");
}

void RegEditor::gpioWrite() {
    fprintf(mOut, "%s\n", kGpioNote);
    // Every answer is read before anything is written, so that a refused one leaves the pin as it was.
    const auto id = readNumber("Input ID in dec: ", false);
    fprintf(mOut, "0 = MUX, 2 = GPIO, 1,3 = Reserve, try 7 to skip\n");
    const auto mux = readNumber("Input muxpin configure: ", false);
    fprintf(mOut, "0 = Both Disable, 1 = DOWN Enable,  2 = UP enable, try 7 to skip\n");
    const auto pull = readNumber("Input pull configure: ", false);
    fprintf(mOut, "Normally:0 = in ,1 = out, try 7 to skip\n");
    const auto io = readNumber("Input I/O configure: ", false);
    fprintf(mOut, "0 = low level ,1 = high level, try 7 to skip\n");
    const auto level = readNumber("Input level configure: ", false);
    if (abandon()) {
        return;
    }
    if (*id >= tolva::kGpioPins) {
        abandon("Please input the valid ID value!");
        return;
    }
    if (*level != 0 && *level != 1 && *level != kSkip) {
        abandon("Please input the valid level value!");
        return;
    }
    tolva::UregGpio gpio{};
    gpio.id = *id;
    gpio.mux = *mux;
    gpio.pull = *pull;
    if (!ioctlRecord(tolva::kUregWriteGpio, &gpio)) {
        return;
    }
    const std::string pin = std::string(kGpioRoot) + "/gpio" + std::to_string(*id);
    writeFile(std::string(kGpioRoot) + "/export", std::to_string(*id));
    if (*io == 0 || *io == 1) {
        writeFile(pin + "/direction", *io == 0 ? "in" : "out");
    }
    if (*level != kSkip) {
        writeFile(pin + "/value", std::to_string(*level));
    }
    writeFile(std::string(kGpioRoot) + "/unexport", std::to_string(*id));
}

}  // namespace reg_editor
