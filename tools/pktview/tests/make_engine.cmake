# Puts PROGRAM into DIR as vxrengine; with an EMULATOR, as vxrengine-ppc
# behind a vxrengine script that runs it through the emulator.
if(EMULATOR)
  file(COPY_FILE ${PROGRAM} ${DIR}/vxrengine-ppc ONLY_IF_DIFFERENT)
  file(WRITE ${DIR}/vxrengine.tmp "#!/bin/sh\nexec ${EMULATOR} \"$(dirname \"$0\")/vxrengine-ppc\" \"$@\"\n")
  file(CHMOD ${DIR}/vxrengine.tmp PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(RENAME ${DIR}/vxrengine.tmp ${DIR}/vxrengine)
else()
  file(COPY_FILE ${PROGRAM} ${DIR}/vxrengine ONLY_IF_DIFFERENT)
endif()
