#pragma once
// GL 3.3 core entry points straight from glvnd's libOpenGL, which dispatches to the current
// context (GLX with a window, EGL headless): no loader.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
