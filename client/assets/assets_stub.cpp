// Placeholder asset code, replaced as the asset loader lands.
#include "font.h"
#include "sprites.h"
