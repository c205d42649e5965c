// Makes two NTX files for the benchmark's table (its path without extension is the argument),
// by NAME and by WHEN, with the xBase runtime, as an application makes them.
REQUEST DBFNTX

PROCEDURE Main( cTable )
   rddSetDefault( "DBFNTX" )
   USE ( cTable ) EXCLUSIVE
   INDEX ON NAME TO ( cTable + "_name" )
   INDEX ON WHEN TO ( cTable + "_when" )
   dbCloseAll()
   RETURN
