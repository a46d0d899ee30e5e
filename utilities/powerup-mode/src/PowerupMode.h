#pragma once
// powerup-mode's one run at boot: why the unit was powered up, its serial number and the factory-test boot
// mode, published as properties. Every input that is missing counts as absent; nothing here fails.

namespace powerup {

void runPowerupMode();

}  // namespace powerup
