#pragma once
// reg-editor: an engineer's console for the register-access driver. It reads and writes registers of the
// application processor, the power-management chip and the audio codec, registers of devices on the I2C
// buses, and the multiplexing and pull settings of the GPIO pins (their direction and level through the
// kernel's sysfs GPIO files). Menu and answers on standard output, driver errors on standard error.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace reg_editor {

class RegEditor {
public:
    /// `fd` is the open register-access device.
    RegEditor(int fd, FILE* in, FILE* out, FILE* err) : mFd(fd), mIn(in), mOut(out), mErr(err) {}
    /// The menu until item 0 or the end of input; the exit status (0).
    int run();

private:
    enum class Bank { Normal, Pmic, Codec };
    /// A number typed on one line: nullopt when it does not parse; mEnd is set at the end of input.
    std::optional<uint32_t> readNumber(const char* prompt, bool hex);
    /// Ends an item that writes when one of its answers did not parse (or, with `why`, was refused): says so and
    /// drops the answers that were meant for it. True when the item is to write nothing.
    bool abandon(const char* why = nullptr);
    bool ioctlRecord(unsigned long request, void* record);
    void driverError();

    void item(int choice);
    void readRegister(Bank bank);
    void readBatch(Bank bank);
    void writeRegister(Bank bank);
    void changeBit(bool set);
    void readI2c(bool batch);
    void writeI2c();
    /// One pin's configuration, direction and level; false when its read failed.
    bool gpioStatus(uint32_t id, bool single);
    void gpioStatusItem();
    void gpioBatch();
    void gpioWrite();
    void printFile(const std::string& path);
    void writeFile(const std::string& path, const std::string& text);

    int mFd;
    FILE* mIn;
    FILE* mOut;
    FILE* mErr;
    bool mEnd = false;
    /// The first answer of the current item that did not parse.
    std::optional<std::string> mUnparsed;
};

}  // namespace reg_editor
