# The deployment's settings file goes into the program's data folder, beside app.so.
configure_file(${CMAKE_CURRENT_LIST_DIR}/deployment.json ${VK_DATA_DIR}/deployment.json COPYONLY)
