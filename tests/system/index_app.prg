// An application of the tests that keeps index files as applications do: it makes a table of
// 400 records, indexes it (NTX files with DBFNTX, tags of a structural CDX with DBFCDX) by a
// character key, a numeric one stored descending, a unique one, one with a FOR condition, a date,
// a logical, compound keys of UPPER, DTOS, STR and SUBSTR, DESCEND, and STR without a width, and
// then changes, deletes and appends records through the open indexes, so that pages split and
// are freed.
//
//   index_app DRIVER      DBFNTX: T.DBF with BYNAME.NTX, BYQTY.NTX, UNIQ.NTX, FORQ.NTX,
//                         BYSEEN.NTX, BYOK.NTX, BYCOMP.NTX, BYSTR.NTX, BYDESC.NTX, BYWIDTH.NTX
//                         DBFCDX: T.DBF with T.CDX, tags of the same names
REQUEST DBFNTX, DBFCDX

PROCEDURE Main( cDriver )
   LOCAL i, lNtx := cDriver == "DBFNTX"

   rddSetDefault( cDriver )
   dbCreate( "t", { { "NAME", "C", 20, 0 }, { "QTY", "N", 8, 2 }, { "SEEN", "D", 8, 0 }, { "OK", "L", 1, 0 } } )
   USE t EXCLUSIVE
   FOR i := 1 TO 400
      APPEND BLANK
      REPLACE NAME WITH "name " + StrZero( ( i * 7919 ) % 1000, 4 ), QTY WITH ( i * 37 ) % 200 - 60.5, ;
              SEEN WITH 0d20240101 + i, OK WITH i % 3 == 0
   NEXT
   IF lNtx
      INDEX ON NAME TO byname
      INDEX ON QTY TO byqty DESCENDING
      INDEX ON Left( NAME, 7 ) TO uniq UNIQUE
      INDEX ON NAME TO forq FOR QTY > 50
      INDEX ON SEEN TO byseen
      INDEX ON OK TO byok
      INDEX ON Upper( NAME ) + DToS( SEEN ) TO bycomp
      INDEX ON Str( QTY, 8, 2 ) + SubStr( NAME, 3, 4 ) TO bystr
      INDEX ON Descend( NAME ) TO bydesc
      INDEX ON Str( QTY ) TO bywidth
      SET INDEX TO byname, byqty, uniq, forq, byseen, byok, bycomp, bystr, bydesc, bywidth
   ELSE
      INDEX ON NAME TAG byname
      INDEX ON QTY TAG byqty DESCENDING
      INDEX ON Left( NAME, 7 ) TAG uniq UNIQUE
      INDEX ON NAME TAG forq FOR QTY > 50
      INDEX ON SEEN TAG byseen
      INDEX ON OK TAG byok
      INDEX ON Upper( NAME ) + DToS( SEEN ) TAG bycomp
      INDEX ON Str( QTY, 8, 2 ) + SubStr( NAME, 3, 4 ) TAG bystr
      INDEX ON Descend( NAME ) TAG bydesc
      INDEX ON Str( QTY ) TAG bywidth
   ENDIF
   FOR i := 1 TO 400 STEP 3
      GO i
      REPLACE NAME WITH "changed " + StrZero( i, 4 ), QTY WITH QTY + 77
   NEXT
   FOR i := 5 TO 400 STEP 17
      GO i
      DELETE
   NEXT
   FOR i := 1 TO 150
      APPEND BLANK
      REPLACE NAME WITH "added " + StrZero( i, 4 ), QTY WITH i
   NEXT
   dbCloseAll()
   RETURN
