// powerup-mode: run once by init at every boot; takes no arguments and always ends with status 0.
#include "PowerupMode.h"

int main() {
    powerup::runPowerupMode();
    return 0;
}
