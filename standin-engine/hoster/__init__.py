# Hoster plug-ins of the stand-in engine. The engine reads each file's
# __pattern__ line to route links; the files are not run.
