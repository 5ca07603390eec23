/*
 * Counts how many classes of one list registered: the list is expanded once into declarations of
 * their registration results and once into code that reads each result, so a class added to the
 * list needs no other edit here.
 */
#include "index/registrations.h"

// One line per registrable class of the index library.
#define INDEX_REGISTERED_CLASSES(X) \
  X(CAttribute)                     \
  X(CAttributesSet)                 \
  X(CIndexComponent)                \
  X(CIndexFile)                     \
  X(CDistribution)                  \
  X(CPackage)                       \
  X(CIndexSchedule)                 \
  X(CIndexSchedulesSet)             \
  X(CDeployFile)                    \
  X(CDeployFileArray)               \
  X(CMCIndex)                       \
  X(CAttributeEnum)                 \
  X(CAttributesSetEnum)             \
  X(CIndexComponentEnum)            \
  X(CIndexFileEnum)                 \
  X(CPackageEnum)                   \
  X(CDistributionEnum)              \
  X(CIndexScheduleEnum)             \
  X(CIndexSchedulesSetEnum)

#define INDEX_DECLARE(Class) DECLARE_CLASS_REGISTRATION(Class);
INDEX_REGISTERED_CLASSES(INDEX_DECLARE)
#undef INDEX_DECLARE

int ReadIndexRegistrations() {
  int registered = 0;
// SUCCEEDED accepts every non-negative result, so a class that answered S_FALSE counts too.
#define INDEX_READ(Class) registered += SUCCEEDED(g_register##Class) ? 1 : 0;
  INDEX_REGISTERED_CLASSES(INDEX_READ)
#undef INDEX_READ
  return registered;
}
