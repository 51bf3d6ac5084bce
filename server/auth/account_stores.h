#pragma once
// The three account stores, for code that works with all of them.
#include "auth/secretariat_accounts.h"
#include "auth/supervisor_accounts.h"
#include "auth/teacher_accounts.h"
