// The path rules' old header, for the directory scan's files until they include system/Paths.h.
#pragma once

#include "system/Paths.h"
