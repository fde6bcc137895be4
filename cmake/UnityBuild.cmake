# Libraries compiled as unity builds: CMake joins their sources in batches of eight, so a batch
# parses the shared boost and standard headers once instead of once per source, which takes about
# two thirds off their compile time (the measure that keeps a cold CI run short).
# Sources of one batch share a translation unit, so their file-local names (anonymous
# namespaces, static functions, macros) must not collide; a library is listed once its sources
# build that way. -DDIALCRAFT_UNITY=OFF builds every source on its own.
option(DIALCRAFT_UNITY "Build the listed libraries as unity builds" ON)
set(DIALCRAFT_UNITY_TARGETS
  amrcodecs
  engine
  enginecore
  enginehttp
  enginerest
  networkmonitor
  orliskutils
  platform
  platformaudio
  remotesettings
  sipbodies
  sipdns
  sipdum
  sipmessage
  sipsdp
  siptransaction
  siptransport
  sipua
  voiceengine
  xmltoken)
list(APPEND DIALCRAFT_UNITY_TARGETS
  engineaccount
  enginecalls
  enginemedia
  enginesettings
  guidesktop
  guitoolkit
  labservercore)
if(DIALCRAFT_UNITY)
  foreach(target ${DIALCRAFT_UNITY_TARGETS})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endforeach()
endif()
