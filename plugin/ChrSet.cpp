// Placeholder until the conversion lands.
#include "ChrSet.h"
