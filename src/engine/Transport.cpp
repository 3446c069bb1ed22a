#include "engine/Transport.h"
