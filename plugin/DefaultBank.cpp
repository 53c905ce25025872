#include "SweepEffect.h"

// The default bank is read here once the bank format and the registry are in place.
void SweepEffect::loadDefaultBank() {}
