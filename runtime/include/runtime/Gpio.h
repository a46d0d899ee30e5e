#pragma once
// Reading one GPIO input through sysfs, exporting it first when its value file is missing. Any thread.

/// 0 and the value; -2 for a null `value` or `number` of 1000 or more; -11 when a file cannot be opened or holds
/// nothing; -4 when the export takes nothing.
int hw_gpio_read(unsigned number, unsigned* value);
