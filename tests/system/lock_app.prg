// An application of the tests: it opens a table as applications do and holds its locks until the
// test lets it go, so that scrubtab meets what a running program holds.
//
//   lock_app ACTION TABLE SCHEME DRIVER
//     rlock      opens TABLE shared, locks record 3, writes "ready" into the file READY, waits
//                until a file GO exists, unlocks record 3, locks it again and writes the outcome
//                ("relocked" or "refused") into the file RESULT
//     flock      the same with the whole file, and no lock again after it
//     exclusive  opens TABLE exclusively and waits for GO
//     append     opens TABLE shared and appends 200 records, each under the header lock as the
//                driver takes it, with NAME "added N"
//     index      opens TABLE exclusively and makes its structural index (DBFCDX), tag NAME
//   SCHEME is the lock scheme (_SET_DBFLOCKSCHEME; 0 the driver's own), DRIVER DBFNTX or DBFCDX.
REQUEST DBFNTX, DBFCDX

PROCEDURE Main( cAction, cTable, cScheme, cDriver )
   LOCAL lLocked := .F., i

   rddSetDefault( cDriver )
   Set( _SET_DBFLOCKSCHEME, Val( cScheme ) )
   IF cAction == "exclusive" .OR. cAction == "index"
      USE ( cTable ) EXCLUSIVE
   ELSE
      USE ( cTable ) SHARED
   ENDIF
   IF NetErr()
      hb_MemoWrit( "READY", "not opened" )
      RETURN
   ENDIF

   DO CASE
   CASE cAction == "rlock"
      lLocked := dbRLock( 3 )
   CASE cAction == "flock"
      lLocked := FLock()
   CASE cAction == "exclusive"
      lLocked := .T.
   CASE cAction == "append"
      FOR i := 1 TO 200
         APPEND BLANK
         REPLACE NAME WITH "added " + LTrim( Str( i ) )
         dbCommit()
         dbUnlock()
      NEXT
      hb_MemoWrit( "READY", "appended" )
      RETURN
   CASE cAction == "index"
      INDEX ON NAME TAG NAME
      hb_MemoWrit( "READY", "indexed" )
      RETURN
   ENDCASE

   hb_MemoWrit( "READY", iif( lLocked, "ready", "not locked" ) )
   DO WHILE ! File( "GO" )
      hb_idleSleep( 0.01 )
   ENDDO
   IF cAction == "rlock"
      dbRUnlock( 3 )
      hb_MemoWrit( "RESULT", iif( dbRLock( 3 ), "relocked", "refused" ) )
   ENDIF
   dbCloseAll()
   RETURN
