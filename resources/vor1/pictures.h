// The VOR 1 indicator's four pictures: the bezel and face, the compass card and both pointers.
#pragma once

#include <vector>

#include "../draw/picture.h"

std::vector<draw::Picture> drawVor1Pictures();
