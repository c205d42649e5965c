// Tables with memo files written and rewritten by the runtime: a .DBT (DBFNTX) and an .FPT (DBFCDX).
REQUEST DBFNTX, DBFCDX
PROCEDURE Main()
   LOCAL cDriver, cName, i, j, n
   FOR EACH cDriver IN { "DBFNTX", "DBFCDX" }
      cName := iif( cDriver == "DBFNTX", "hb_dbt", "hb_fpt" )
      rddSetDefault( cDriver )
      dbCreate( cName, { { "NAME", "C", 10, 0 }, { "NOTES", "M", 10, 0 } } )
      USE ( cName ) EXCLUSIVE
      FOR i := 1 TO 60
         APPEND BLANK
         REPLACE NAME WITH "r" + LTrim( Str( i ) )
         // Every fifth memo fills its blocks but for one byte, which takes the first 0x1A.
         n := iif( i % 5 == 0, 511 * ( 1 + i % 2 ) + ( i % 2 ), ( i * 37 ) % 1500 )
         REPLACE NOTES WITH Replicate( Chr( 65 + i % 26 ), n )
      NEXT
      // Rewrite memos many times, longer and shorter, so that blocks are freed and taken again.
      FOR j := 1 TO 5
         FOR i := 1 TO 60 STEP 1 + j
            GO i
            n := ( i * j * 53 ) % 2100
            REPLACE NOTES WITH Replicate( Chr( 97 + ( i + j ) % 26 ), n ) + iif( j % 2 == 0, Chr( 13 ) + Chr( 10 ) + "end", "" )
         NEXT
      NEXT
      GO 7
      DELETE
      GO 8
      REPLACE NOTES WITH ""
      CLOSE
   NEXT
   RETURN
