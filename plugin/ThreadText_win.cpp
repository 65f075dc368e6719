#include "ThreadText.h"
