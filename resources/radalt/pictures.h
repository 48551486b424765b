// The radar altimeter's three pictures: the printed dial in its bezel and the two needles.
#pragma once

#include <vector>

#include "../draw/picture.h"

std::vector<draw::Picture> drawRadaltPictures();
