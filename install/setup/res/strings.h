// The ids of setup's texts, read by the resource script and by C++.
#pragma once

#define IDS_TASK_FAILED 121
#define IDS_REMOTE_TASK_FAILED 145
#define IDS_UNKNOWN_SYSTEM_ERROR_CODE 157
