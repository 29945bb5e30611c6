#pragma once
// Everything of the engine host in one include.
#include "kinet/async.h"
#include "kinet/cancellation.h"
#include "kinet/host.h"
#include "kinet/objects.h"
#include "kinet/routine.h"
#include "kinet/scene.h"
#include "kinet/task.h"
#include "kinet/threads.h"
#include "kinet/time.h"
